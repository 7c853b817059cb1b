/* A point type holding a single integer coordinate, x. */
struct Point {
  int x;
};
