/*
 * Defines add, which returns the sum of its two int arguments.
 */
#include <stdio.h>

int add(int a, int b) {
  return a + b;
}
