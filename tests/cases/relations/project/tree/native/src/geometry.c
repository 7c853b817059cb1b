/*
 * Computes an area as w * h, returning 0 whenever w is negative; for example, area(-2, 5) gives 0
 * and area(3, 4) gives 12.
 */
#include "geometry.h"
#include "util/strings.h"
#include <stdio.h>

struct Point {
  int x;
};

int area(int w, int h) {
  if (w < 0) {
    return 0;
  }
  return w * h;
}
