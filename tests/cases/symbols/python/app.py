import os


@app.get("/items")
async def list_items():
    return []


@router.post("/users")
@require_login
def create_user(payload):
    return payload

@app.route("/old")
def legacy():
    pass

def _private():
    pass

def test_login():
    pass

class Api:
    @app.get("/health")
    def health(self):
        return "ok"

def health():
    return 1

class _Internal:
    pass

class Config(Base):
    x = 1

if __name__ == "__main__":
    main()
