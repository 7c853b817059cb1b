class OrderRepository:
    def get(self, order_id):
        return {"id": order_id}
