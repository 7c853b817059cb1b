export function Button(props) {
  return null;
}
