pub struct Point {
}

pub fn parse() {
}
