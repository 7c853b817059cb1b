pub(crate) fn vat_rate() -> f64 { 0.2 }
