function format(x) {
  return x;
}
