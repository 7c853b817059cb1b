// Session helpers shared by the web client
const store = require("./store");

function useSession() {
  return store.get("session");
}

module.exports = { useSession };
