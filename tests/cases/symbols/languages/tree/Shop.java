package shop;
public class Shop {
    void reset() {
    }
}
