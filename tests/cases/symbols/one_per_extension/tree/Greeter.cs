public class Greeter {
    public string Hello() { return "hi"; }
}
