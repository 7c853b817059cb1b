/*
 * Declares area(int, int), which geometry.c defines, so other sources can call it.
 */
#pragma once
int area(int w, int h);
