use std::path::Path;

pub fn parse(input: &str) -> Ast {
}

fn parse_inner(input: &str) -> Ast {
}

pub(crate) fn load() {
}

pub async fn fetch() {
}

pub const fn new() -> Self {
}

#[derive(Debug)]
pub struct Point {
}

struct Cache {
}

pub(crate) struct Hidden {
}

impl Point {
    pub fn origin() -> Self {
    }
}

pub trait Store: Send + Sync {
}

pub enum Mode {
}
