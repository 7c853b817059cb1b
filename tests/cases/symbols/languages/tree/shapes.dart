class Foo {
  void run() {}
}
