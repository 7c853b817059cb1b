package a
object Main {
  def apply(x: Int) = x
}
