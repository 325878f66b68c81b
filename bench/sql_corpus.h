// The statement mix the parse and prepare benchmarks share, written in the
// subset both dialects read (queries with joins, grouping, sub-queries and
// set operations; INSERT, UPDATE, DELETE), and the three tables it reads.
#pragma once

#include <string>
#include <vector>

namespace cvl::bench {

// The adjacent literals join into one string, so whoever runs it gets three statements in one
// text, each ended by its own semicolon. Tables and columns named in Statements() have to exist
// here, or preparing the statement that names them cannot resolve them.
inline constexpr const char* kSchema =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40), city VARCHAR(30), created DATE,"
    " balance DECIMAL(10, 2));"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total DECIMAL(10, 2), status CHAR(1),"
    " placed TIMESTAMP);"
    "CREATE TABLE items (order_id INTEGER, line INTEGER, product VARCHAR(40), qty INTEGER,"
    " price DECIMAL(10, 2));";

// Because the function is inline, its static list is one object for the whole program: both
// benchmarks read the same texts, and a change here shifts the figures of both.
inline const std::vector<std::string>& Statements() {
  // The list is built on the first call, so a caller that times its loop should fetch it
  // beforehand. Only a comma ends an entry: neighbouring literals without one are joined, as
  // "o.total > " and "100" become "o.total > 100". A dropped comma would therefore merge two
  // statements without a compile error, and a piece that continues another must bring its own
  // space, as " GROUP BY" does.
  static const std::vector<std::string> statements = {
      "SELECT * FROM customers",
      "SELECT id, name FROM customers WHERE city = 'Oslo' ORDER BY name",
      "SELECT DISTINCT city FROM customers WHERE city IS NOT NULL",
      "SELECT c.name, o.total FROM customers c INNER JOIN orders o ON o.customer_id = c.id WHERE o.total > "
      "100",
      "SELECT c.name, COUNT(*), SUM(o.total) FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = "
      "c.id"
      " GROUP BY c.name HAVING COUNT(*) > 2 ORDER BY 2 DESC",
      "SELECT name FROM customers WHERE id IN (SELECT customer_id FROM orders WHERE status = 'O')",
      "SELECT name FROM customers WHERE EXISTS (SELECT * FROM orders WHERE orders.customer_id = "
      "customers.id)",
      "SELECT id, CASE WHEN balance < 0 THEN 'debt' WHEN balance = 0 THEN 'none' ELSE 'credit' END FROM "
      "customers",
      "SELECT UPPER(name), LOWER(city), SUBSTR(name, 1, 3), LENGTH(name) FROM customers WHERE name LIKE 'A%'",
      "SELECT order_id, SUM(qty * price) FROM items GROUP BY order_id",
      "SELECT id FROM orders WHERE total BETWEEN 10 AND 20 AND status <> 'X' AND placed IS NOT NULL",
      "SELECT name FROM customers UNION SELECT product FROM items",
      "SELECT COALESCE(city, 'unknown'), ABS(balance), ROUND(balance, 1) FROM customers",
      "SELECT CAST(total AS INTEGER) FROM orders WHERE total > 0 ORDER BY total",
      "SELECT * FROM orders WHERE customer_id = ? AND total > ?",
      "SELECT c.id, c.name, c.city, o.id, o.total, o.status, i.line, i.product, i.qty, i.price * i.qty"
      " FROM customers c INNER JOIN orders o ON o.customer_id = c.id INNER JOIN items i ON i.order_id = o.id"
      " WHERE (c.city = 'Oslo' OR c.city = 'Bergen') AND o.status IN ('O', 'P', 'S') AND i.qty >= 1"
      " AND NOT i.product LIKE 'test%' ORDER BY c.name, o.id DESC, i.line",
      "INSERT INTO customers (id, name, city) VALUES (1, 'Ann', 'Oslo')",
      "INSERT INTO orders (id, customer_id, total, status) VALUES (10, 1, 99.5, 'O')",
      "INSERT INTO items (order_id, line, product, qty, price) SELECT id, 1, 'x', 1, total FROM orders"
      " WHERE status = 'O'",
      "UPDATE customers SET balance = balance + 10, city = 'Bergen' WHERE id = 1",
      "UPDATE orders SET status = 'C' WHERE placed < CAST('2024-01-01' AS TIMESTAMP)",
      "DELETE FROM items WHERE qty = 0",
      "DELETE FROM orders WHERE customer_id NOT IN (SELECT id FROM customers)",
  };
  // The caller gets a reference that stays valid until the program's statics are destroyed.
  return statements;
}

}  // namespace cvl::bench
