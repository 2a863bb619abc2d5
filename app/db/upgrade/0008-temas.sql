-- The skins the program ships (style sheets named by these keys), one row per skin
-- and language: the configuration window offers those of the current language.
INSERT INTO TEMAS (ID_TEMAS, ID_IDIOMAS, Nombre) VALUES
  ('Claro', 'ES', 'Claro'), ('Oscuro', 'ES', 'Oscuro'), ('Azul', 'ES', 'Azul'),
  ('Claro', 'EN', 'Light'), ('Oscuro', 'EN', 'Dark'), ('Azul', 'EN', 'Blue'),
  ('Claro', 'CA', 'Clar'), ('Oscuro', 'CA', 'Fosc'), ('Azul', 'CA', 'Blau'),
  ('Claro', 'DE', 'Hell'), ('Oscuro', 'DE', 'Dunkel'), ('Azul', 'DE', 'Blau'),
  ('Claro', 'FR', 'Clair'), ('Oscuro', 'FR', 'Sombre'), ('Azul', 'FR', 'Bleu'),
  ('Claro', 'CN', '浅色'), ('Oscuro', 'CN', '深色'), ('Azul', 'CN', '蓝色'),
  ('Claro', 'JP', 'ライト'), ('Oscuro', 'JP', 'ダーク'), ('Azul', 'JP', 'ブルー');
