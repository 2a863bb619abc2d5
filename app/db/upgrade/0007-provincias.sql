-- Spain's fifty provinces and its two autonomous cities, by their statistical
-- codes, stored with the language code ES as every new province is.
INSERT INTO PROVINCIAS (ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre) VALUES
  ('ES', 'ES', '01', 'Álava'), ('ES', 'ES', '02', 'Albacete'), ('ES', 'ES', '03', 'Alicante'),
  ('ES', 'ES', '04', 'Almería'), ('ES', 'ES', '05', 'Ávila'), ('ES', 'ES', '06', 'Badajoz'),
  ('ES', 'ES', '07', 'Islas Baleares'), ('ES', 'ES', '08', 'Barcelona'), ('ES', 'ES', '09', 'Burgos'),
  ('ES', 'ES', '10', 'Cáceres'), ('ES', 'ES', '11', 'Cádiz'), ('ES', 'ES', '12', 'Castellón'),
  ('ES', 'ES', '13', 'Ciudad Real'), ('ES', 'ES', '14', 'Córdoba'), ('ES', 'ES', '15', 'A Coruña'),
  ('ES', 'ES', '16', 'Cuenca'), ('ES', 'ES', '17', 'Girona'), ('ES', 'ES', '18', 'Granada'),
  ('ES', 'ES', '19', 'Guadalajara'), ('ES', 'ES', '20', 'Gipuzkoa'), ('ES', 'ES', '21', 'Huelva'),
  ('ES', 'ES', '22', 'Huesca'), ('ES', 'ES', '23', 'Jaén'), ('ES', 'ES', '24', 'León'),
  ('ES', 'ES', '25', 'Lleida'), ('ES', 'ES', '26', 'La Rioja'), ('ES', 'ES', '27', 'Lugo'),
  ('ES', 'ES', '28', 'Madrid'), ('ES', 'ES', '29', 'Málaga'), ('ES', 'ES', '30', 'Murcia'),
  ('ES', 'ES', '31', 'Navarra'), ('ES', 'ES', '32', 'Ourense'), ('ES', 'ES', '33', 'Asturias'),
  ('ES', 'ES', '34', 'Palencia'), ('ES', 'ES', '35', 'Las Palmas'), ('ES', 'ES', '36', 'Pontevedra'),
  ('ES', 'ES', '37', 'Salamanca'), ('ES', 'ES', '38', 'Santa Cruz de Tenerife'), ('ES', 'ES', '39', 'Cantabria'),
  ('ES', 'ES', '40', 'Segovia'), ('ES', 'ES', '41', 'Sevilla'), ('ES', 'ES', '42', 'Soria'),
  ('ES', 'ES', '43', 'Tarragona'), ('ES', 'ES', '44', 'Teruel'), ('ES', 'ES', '45', 'Toledo'),
  ('ES', 'ES', '46', 'Valencia'), ('ES', 'ES', '47', 'Valladolid'), ('ES', 'ES', '48', 'Bizkaia'),
  ('ES', 'ES', '49', 'Zamora'), ('ES', 'ES', '50', 'Zaragoza'), ('ES', 'ES', '51', 'Ceuta'),
  ('ES', 'ES', '52', 'Melilla');
