package geo

data class Point(val x: Int)
