/** Shop front end: wires the order list to the API client. */
import { OrderList } from './components/OrderList'
import api from './api/client'
import "./styles.css"

export function startApp(root: HTMLElement) {
  api.get('/health')
  return OrderList
}
