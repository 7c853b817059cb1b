val v = 1
object Build {
}
