-- A small company for the fault and input tests: every step of a run has rows to work on,
-- and a clean run is short enough to sweep request by request. Loaded after the company
-- schema; $(YEAR) is the closing year, $(COMPANY) the name of slot 1.

INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Attivata) VALUES
  (N'Azienda_1', N'$(COMPANY)', 1),
  (N'Azienda_2', NULL, 0),
  (N'Azienda_3', N'Dormiente', 0),
  (N'Azienda_4', NULL, 0),
  (N'Azienda_5', NULL, 0)
GO

INSERT INTO CAUSALI (Codice_Causale, Descrizione_Causale, Tipo_Causale,
                     Nome_Tabella_Archiviazione_dati_documento, Attivazione_causale) VALUES
  (N'FT', N'Fattura', N'VENDITA', N'FATTURE', 1),
  (N'OC', N'Ordine cliente', N'ORDINE', N'ORDINE_CLIENTE', 1),
  (N'INV', N'Rettifica', N'MAGAZZINO', NULL, 1)
GO

INSERT INTO ANAG_ART (CodArt, DescrArt, CodIva, CostoStandard, CostoMedio, CostoUltimo,
                      Giacenza1, Giacenza2, Giacenza3, ArticoloBloccato) VALUES
  (N'VITE-M6', N'Vite M6', N'22', 0.04, 0.042, 0.0433, 70, 0, 0, 0),
  (N'DADO-M8', N'Dado M8', N'22', 0.02, 0.021, 0.0216, 0, 50, 0, 0),
  (N'TUBO-1', N'Tubo 1"', N'22', 1.5, 1.6, 1.7, 12, 3, 0, 0),
  (N'VECCHIO', N'Articolo bloccato', N'22', 1, 1, 1, 0, 0, 0, -1)
GO

INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, Carico_Scarico, TipoMov, CodArt, Qta) VALUES
  (1, '$(YEAR)0110', N'01', N'C', N'CARICO', N'VITE-M6', 100),
  (2, '$(YEAR)0220', N'01', N'S', N'VENDITA', N'VITE-M6', -30),
  (3, '$(YEAR)0305', N'02', N'C', N'CARICO', N'DADO-M8', 50),
  (4, '$(YEAR)0410', N'01', N'C', N'CARICO', N'TUBO-1', 12),
  (5, '$(YEAR)0411', N'02', N'C', N'CARICO', N'TUBO-1', 3),
  (6, '$(YEAR)0501', N'06', N'C', N'CARICO', N'DADO-M8', 7)
GO

INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Descrizione_Operazione,
                      Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor,
                      Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, Dep,
                      Giorni_Scadenza, ID_PArtita) VALUES
  (1, N'$(YEAR)*C*C001*FT*1', '$(YEAR)0115', N'Fattura 1', N'VENDITA', N'FT', N'1', N'C',
   N'C001', N'D', 100, 22, 122, N'01', 30, N'P1'),
  (2, N'$(YEAR)*C*C001*FT*2', '$(YEAR)0215', N'Fattura 2', N'VENDITA', N'FT', N'2', N'C',
   N'C001', N'D', 50, 11, 61, N'01', NULL, N'P2'),
  (3, N'$(YEAR)*F*F001*FA*7', '$(YEAR)0310', N'Acquisto', N'ACQUISTO', N'FA', N'7', N'F',
   N'F001', N'A', 200, 44, 244, N'01', 60, N'P3'),
  (4, N'$(YEAR)*C*C002*NC*1', '$(YEAR)1230', N'Nota di credito', N'VENDITA', N'NC', N'1', N'C',
   N'C002', N'A', 0, 0, 0, N'01', 0, N'P4')
GO

INSERT INTO MOV_IVA (Progr_Mov_Iva, ID_Mov_Cont, Registro, CodIva, Imponibile, Imposta) VALUES
  (1, N'$(YEAR)*C*C001*FT*1', N'V', N'22', 100, 22)
GO

INSERT INTO SCADENZIARIO (scadenza, TipoCliFor, CodCliFor, Importo) VALUES
  ('$(YEAR)0630', N'C', N'C001', 122),
  ('$(NEXT_YEAR)0131', N'F', N'F001', 244)
GO

INSERT INTO T_FATTURE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento) VALUES
  (1, N'FT', N'1', '$(YEAR)0115'),
  (2, N'FT', N'2', '$(YEAR)0215')
GO

INSERT INTO C_FATTURE (ID_Corpo, ID_Documento, Riga) VALUES (1, 1, 1), (2, 2, 1)
GO

INSERT INTO T_ORDINE_CLIENTE (ID_Documento, Codice_Causale, Numero_Documento) VALUES
  (1, N'OC', N'9')
GO

INSERT INTO CONTATORI (Progr_Fatture, Progr_Mov_Mag, Progr_Mov_Cont, Progr_Mov_Iva) VALUES
  (2, 7, 4, 1)
GO
