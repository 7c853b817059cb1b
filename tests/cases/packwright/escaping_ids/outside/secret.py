TOKEN = "SECRET-TOKEN-DO-NOT-LEAK"


def token():
    return TOKEN
