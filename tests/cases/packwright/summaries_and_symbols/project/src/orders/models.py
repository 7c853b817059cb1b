class Order:
    def __init__(self, **fields):
        self.status = fields.get("status", "new")
        self.items = fields.get("items", [])


def order_total(order):
    return sum(item.price for item in order.items)
