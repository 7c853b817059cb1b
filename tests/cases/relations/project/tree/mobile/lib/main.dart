import 'package:flutter/material.dart';
import 'src/cart.dart';
export 'src/widgets.dart';
part 'main_part.dart';

class ShopApp {
  Widget build(BuildContext context) {
    return Text('shop');
  }
}
