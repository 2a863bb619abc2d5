-- The settings of a new installation. The row exists already: writing DBVersion
-- after the first script inserted it with Codigo '1'.
-- List headers: 80 pixels high, a gradient from white (ColorCabeceraA, RGB FFFFFF)
-- to light blue (ColorCabeceraB, RGB ADD8E6), the title in Arial bold, 20 points
-- (27 pixels on a 96 dpi screen), at (200, 25), in blue 13977088 (RGB 0046D5).
-- Colours are stored as 0x00BBGGRR integers.
UPDATE CONFIGURACION SET
  VerTodos = 1,
  MaximizarVentanas = 0,
  ImagenFondoHeight = 80,
  ColorCabeceraA = 16777215,
  ColorCabeceraB = 15128749,
  FuenteCabeceraName = 'Arial',
  FuenteCabeceraSize = 20,
  FuenteCabeceraBold = 1,
  FuenteCabeceraColor = 13977088,
  FuenteCabeceraLeft = 200,
  FuenteCabeceraTop = 25,
  Apariencia = 'Claro',
  AparienciaNativa = 0,
  ArrancarCon = '',
  SMTPNativo = 0,
  SMTPPuerto = 25,
  SMTPTLS = '',
  SMTPConfirmacion = 0,
  SMTPPrioridadAlta = 0
WHERE Codigo = '1';
