package com.shop

import kotlinx.coroutines.flow.Flow

data class CartItem(val id: Int)

fun cartTotal(items: List<CartItem>): Int = items.size
