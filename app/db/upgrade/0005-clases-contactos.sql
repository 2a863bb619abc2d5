-- Contact classes in every language: 1 customer, 2 prospect, 3 supplier, 4 personal,
-- 5 other.
INSERT INTO CONTACTOS_TIPOS (ID_IDIOMAS, ID_CONTACTOS_TIPOS, Nombre) VALUES
  ('ES', 1, 'Cliente'), ('ES', 2, 'Cliente potencial'), ('ES', 3, 'Proveedor'), ('ES', 4, 'Personal'), ('ES', 5, 'Otros'),
  ('EN', 1, 'Customer'), ('EN', 2, 'Prospect'), ('EN', 3, 'Supplier'), ('EN', 4, 'Personal'), ('EN', 5, 'Other'),
  ('CA', 1, 'Client'), ('CA', 2, 'Client potencial'), ('CA', 3, 'Proveïdor'), ('CA', 4, 'Personal'), ('CA', 5, 'Altres'),
  ('DE', 1, 'Kunde'), ('DE', 2, 'Interessent'), ('DE', 3, 'Lieferant'), ('DE', 4, 'Privat'), ('DE', 5, 'Sonstige'),
  ('FR', 1, 'Client'), ('FR', 2, 'Prospect'), ('FR', 3, 'Fournisseur'), ('FR', 4, 'Personnel'), ('FR', 5, 'Autre'),
  ('CN', 1, '客户'), ('CN', 2, '潜在客户'), ('CN', 3, '供应商'), ('CN', 4, '个人'), ('CN', 5, '其他'),
  ('JP', 1, '顧客'), ('JP', 2, '見込み客'), ('JP', 3, '仕入先'), ('JP', 4, '個人'), ('JP', 5, 'その他');
