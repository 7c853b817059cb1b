// Totals for one order.
export function computeTotal(order) {
  let total = 0;
  for (const line of order.lines) {
    const price = line.price * line.quantity;
    const discount = line.discount || 0;
    total += price - discount;
  }
  if (order.shipping) {
    total += order.shipping;
  }
  const tax = total * order.taxRate;
  return total + tax;
}
