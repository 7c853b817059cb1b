export async function GET(req) {
  return 1;
}
