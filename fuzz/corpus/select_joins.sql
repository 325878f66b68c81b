SELECT a.x, b.y, c.z
FROM a INNER JOIN b ON a.id = b.id
  LEFT OUTER JOIN c ON b.id = c.id AND c.k > 1
  RIGHT JOIN d ON d.id = a.id, e
WHERE a.x IS NOT NULL