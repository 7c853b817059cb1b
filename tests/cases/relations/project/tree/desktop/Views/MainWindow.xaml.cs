using System.Windows;
using Shop.Desktop.Services;

namespace Shop.Desktop
{
    public partial class MainWindow : Window
    {
        public void OnCheckout(object sender) {}
    }
}
