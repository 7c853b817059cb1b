package com.shop;

import java.util.List;
import com.shop.api.Client;

public class OrderActivity {
    public List<String> loadOrders() {
        return null;
    }
}
