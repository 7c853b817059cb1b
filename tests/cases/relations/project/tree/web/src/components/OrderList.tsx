/**
 * Renders the order list with its filters.
 */
import React from 'react'
import { getOrders } from '../api/client'

export function OrderList() {
  return <ul />
}

export class OrderStore {}
