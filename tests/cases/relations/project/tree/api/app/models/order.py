import json
from dataclasses import dataclass


class Order:
    def load(self):
        return requests.get('https://db.internal/orders/all.json')
