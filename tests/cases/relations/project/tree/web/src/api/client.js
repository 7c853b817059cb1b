// HTTP client for the shop API
const axios = require('axios')

export async function getOrders() {
  return fetch('/api/orders?status=open')
}

export default { get: (p) => axios.get(`https://shop.example.com/${p}`) }
