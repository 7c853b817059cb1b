"""Order endpoints."""
from src.orders.models import Order


def list_orders(db, status=None):
    rows = db.query(Order)
    if status:
        rows = [r for r in rows if r.status == status]
    return rows


def create_order(db, data):
    order = Order(**data)
    db.add(order)
    return order


def cancel_order(db, order_id):
    order = db.get(Order, order_id)
    order.status = "cancelled"
    return order
