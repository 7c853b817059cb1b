@app.get(ITEMS)
def items():
    return 1

class Item:
    pass
