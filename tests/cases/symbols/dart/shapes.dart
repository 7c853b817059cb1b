/*
 * Header
 */
library shapes;

/// Doc
class Foo {
  /* one
     two */
  void run() {}
}

abstract class Shape {
  int get length => 1;
  String get _secret => _s;
  set value(int v) {}
  int get value => _v;
}

mixin class M {}

Future<void> load() async {
  await fetch(url);
  if (x) {}
}

Map<String, int> counts() {}
