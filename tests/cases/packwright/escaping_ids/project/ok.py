def config():
    return {"debug": False}
