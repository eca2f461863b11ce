using System;
using System.Collections.Generic;
using System.Linq;

namespace Tarnwick.Demo
{
    /// <summary>Keeps the most recent items.</summary>
    public sealed class Recent<T> where T : notnull
    {
        private readonly LinkedList<T> _items = new();
        public int Capacity { get; init; } = 10;

        public void Touch(T item)
        {
            _items.Remove(item);
            _items.AddFirst(item);
            while (_items.Count > Capacity) _items.RemoveLast();
        }

        public IEnumerable<T> Items => _items;

        public override string ToString() => $"Recent({_items.Count}/{Capacity}): {string.Join(", ", _items)}";
    }

    internal static class Program
    {
        private static async Task<int> Main(string[] args)
        {
            var recent = new Recent<string> { Capacity = 3 };
            foreach (var a in args.Where(a => !string.IsNullOrWhiteSpace(a))) recent.Touch(a);
            Console.WriteLine(recent);
            await Task.Delay(10);
            return args.Length > 0 ? 0 : 1; // @"verbatim"
        }
    }
}
