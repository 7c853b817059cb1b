import { formatPrice } from "./format";
test("price", () => expect(formatPrice(1)).toBe("1.00"));
