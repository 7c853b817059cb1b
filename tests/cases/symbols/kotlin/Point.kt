package geo

data class Point(val x: Int)

enum class Color { RED }

enum class Shade { DARK }

class Plane {
    private fun hidden() {
    }

    fun compute(x: Int): Int {
        return x
    }

    override fun onCreate(b: Bundle) {
    }
}
