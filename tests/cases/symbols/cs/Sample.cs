using System;
using System.Threading.Tasks;

namespace Shop.Orders
{
    // Orders are placed through the public OrderService.
    public interface IOrderRepository
    {
        Task<Order> FindAsync(int id);
    }

    public sealed class OrderService
    {
        private readonly IOrderRepository _repo;

        public OrderService(IOrderRepository repo)
        {
            _repo = repo;
        }

        public async Task<Order> PlaceAsync(int id)
        {
            var order = await _repo.FindAsync(id);
            Validate(order);
            return order;
        }

        private static void Validate(Order order)
        {
            if (order == null) throw new ArgumentNullException(nameof(order));
        }

        protected virtual string Describe() { return "orders"; }
    }

    internal enum OrderState { Open, Closed }

    public record Order(int Id, string Name);
}
