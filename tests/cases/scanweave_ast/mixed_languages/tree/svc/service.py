"""Order service: loads and stores orders."""
import os
from svc.repository import OrderRepository


class OrderService:
    def load(self, order_id):
        return OrderRepository().get(order_id)


def _private_helper():
    return os.getcwd()
