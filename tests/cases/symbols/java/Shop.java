package shop;

import java.util.List;

/**
 * A shop.
 */
@Entity
public class Shop {
    private int count() {
        return 0;
    }

    public static void main(String[] args) {
    }

    void reset() {
    }

    public final class Inner {
    }

    private String publicName() {
        return "";
    }

    public void run() {}
    public void run(int x) {}
}
