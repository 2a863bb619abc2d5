-- The five kinds of agenda event in every language: 1 call, 2 meeting, 3 task,
-- 4 personal, 5 other. Colours (0x00BBGGRR): orange RGB FFA500, royal blue 4169E1,
-- green 32CD32, orchid DA70D6, grey A9A9A9.
INSERT INTO ACTIVIDADES (ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color) VALUES
  (1, 'ES', 'Llamada', 42495), (2, 'ES', 'Reunión', 14772545), (3, 'ES', 'Tarea', 3329330),
  (4, 'ES', 'Personal', 14053594), (5, 'ES', 'Otros', 11119017),
  (1, 'EN', 'Call', 42495), (2, 'EN', 'Meeting', 14772545), (3, 'EN', 'Task', 3329330),
  (4, 'EN', 'Personal', 14053594), (5, 'EN', 'Other', 11119017),
  (1, 'CA', 'Trucada', 42495), (2, 'CA', 'Reunió', 14772545), (3, 'CA', 'Tasca', 3329330),
  (4, 'CA', 'Personal', 14053594), (5, 'CA', 'Altres', 11119017),
  (1, 'DE', 'Anruf', 42495), (2, 'DE', 'Besprechung', 14772545), (3, 'DE', 'Aufgabe', 3329330),
  (4, 'DE', 'Persönlich', 14053594), (5, 'DE', 'Sonstiges', 11119017),
  (1, 'FR', 'Appel', 42495), (2, 'FR', 'Réunion', 14772545), (3, 'FR', 'Tâche', 3329330),
  (4, 'FR', 'Personnel', 14053594), (5, 'FR', 'Autre', 11119017),
  (1, 'CN', '电话', 42495), (2, 'CN', '会议', 14772545), (3, 'CN', '任务', 3329330),
  (4, 'CN', '个人', 14053594), (5, 'CN', '其他', 11119017),
  (1, 'JP', '電話', 42495), (2, 'JP', '会議', 14772545), (3, 'JP', 'タスク', 3329330),
  (4, 'JP', '個人', 14053594), (5, 'JP', 'その他', 11119017);
