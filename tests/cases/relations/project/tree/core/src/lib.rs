//! Pricing core shared by the services.
use std::collections::HashMap;
mod tax;

pub fn total_price(items: &[u32]) -> u32 {
    items.iter().sum()
}

pub struct Basket;
