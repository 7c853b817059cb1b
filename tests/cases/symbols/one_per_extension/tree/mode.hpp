// A scoped enumeration with two values, On and Off.
enum class Mode { On, Off };
