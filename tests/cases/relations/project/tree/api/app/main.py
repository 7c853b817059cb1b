"""Order service entry point for the shop API."""
from app.models.order import Order
import os

@app.get('/orders/{order_id}')
def get_order(order_id):
    return Order.load(order_id)

def _private():
    pass

class OrderHandler:
    pass
