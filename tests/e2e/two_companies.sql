-- A closing year small enough to follow by hand: slots 1 and 4 active, a handful of
-- articles, their movements, accounting movements, due dates and document archives.
-- Loaded after schema.sql into the closing year's database; $(YEAR) is that year.

INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Citta, Attivata) VALUES
  ('Azienda_1', 'Rossi Uno', 'Milano', 1),
  ('Azienda_2', 'Rossi Due', 'Milano', 0),
  ('Azienda_3', NULL, NULL, 0),
  ('Azienda_4', 'Rossi Quattro', 'Pavia', 1),
  ('Azienda_5', 'Rossi Cinque', 'Lodi', 0)
GO

-- The stored stock is deliberately not what the movements add up to: the new year must
-- carry the stored values. ID_Articolo gives the order in which the list is read.
SET IDENTITY_INSERT ANAG_ART ON
GO
INSERT INTO ANAG_ART (ID_Articolo, CodArt, DescrArt, CodIva, CostoStandard, CostoMedio,
                      CostoUltimo, Giacenza1, Giacenza2, Giacenza3, Giacenza4, Giacenza5,
                      ArticoloBloccato) VALUES
  (1, 'VITE-10', 'Vite M10', '22', 0.10, 0.12, 0.11, 10, 4, 7, 1, 2, 0),
  (2, 'DADO''5', 'Dado da 5', NULL, 0.05, 0.06, 0.07, -3, 0, 5, 0, 0, 0),
  (3, 'BULL-1', 'Bullone', '22', 1, 1, 1, NULL, 6, NULL, NULL, NULL, 0),
  (4, 'ZERO', 'Senza scorta', '22', 2, 2, 2, 0, 0, 0, 0, 0, 0),
  (5, 'BLOC', 'Articolo bloccato', '10', 3, 3, 3, 3, 2, 1, 0, 0, -1),
  (6, 'ANELLO', 'Anello 8mm', '22', 0.5, 0.25, 0.75, 2.5, -1.5, 0, 9, 0, 0),
  (7, 'SEMI-BL', 'Bloccato a metà', '4', 4, 4, 4, 1, 0, 0, 0, 0, 1)
GO
SET IDENTITY_INSERT ANAG_ART OFF
GO

INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, Carico_Scarico, TipoMov, CodArt, Qta) VALUES
  (100, '$(YEAR)0101', '01', 'C', 'RIAPERTURA', 'VITE-10', 5),
  (101, '$(YEAR)0210', '01', 'C', 'ACQUISTO', 'VITE-10', 7),
  (102, '$(YEAR)0211', '02', 'C', 'ACQUISTO', 'VITE-10', 4),
  (103, '$(YEAR)0212', '03', 'C', 'ACQUISTO', 'VITE-10', 7),
  (104, '$(YEAR)0213', '06', 'C', 'ACQUISTO', 'VITE-10', 100),
  (105, '$(YEAR)0301', '01', 'C', 'ACQUISTO', 'DADO''5', 2),
  (106, '$(YEAR)0302', '01', 'S', 'VENDITA', 'DADO''5', -6),
  (107, '$(YEAR)0303', '99', 'C', 'ACQUISTO', 'DADO''5', 50),
  (108, '$(YEAR)0401', '02', 'C', 'ACQUISTO', 'BULL-1', 6),
  (109, '$(YEAR)0402', '05', 'C', 'ACQUISTO', 'BULL-1', 1),
  (110, '$(YEAR)0501', '01', 'C', 'ACQUISTO', 'BLOC', 3),
  (111, '$(YEAR)0601', '04', 'C', 'ACQUISTO', 'ANELLO', 9)
GO

-- Row 3 has a blank document type: the writer refuses it.
INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Descrizione_Operazione,
                      Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor,
                      CodAgente, ID_Generico, Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont,
                      Totale_Mov_Cont, Dep, Giorni_Scadenza, ID_PArtita, Stato_Partita,
                      Cod_Cantiere, Cod_SubCantiere, UltimoAggiornamento, [User]) VALUES
  (1, 'vecchio-1', '$(YEAR)1231', 'Fattura n. 12', ' vendita ', 'FT', '12', 'C', 'CLI01', 'AG1',
   'G1', 'D', 100, 22, 122, '01', 30, 'P-12', 0, 5, 6, '$(YEAR)1231 18:00', 'mario'),
  (2, 'vecchio-2', '$(YEAR)0315', '  acquisto dell''anno  ', 'acquisto', 'FA', ' 3 ', 'F',
   ' FOR7', NULL, NULL, 'A', 0, 0, 50, '02', NULL, 'P-3', 1, 0, 0, '$(YEAR)0316', 'anna'),
  (3, 'vecchio-3', '$(YEAR)0601', 'senza tipo', 'vendita', '  ', '8', 'C', 'CLI02', NULL, NULL,
   'D', 10, 2, 12, '01', 10, NULL, 0, 0, 0, NULL, NULL),
  (4, 'vecchio-4', '$(PREV_YEAR)1231', NULL, NULL, 'NC', '5', 'C', 'CLI02', 'AG2', 'G4', 'A',
   -10, -2.2, -12.2, NULL, 60, 'P-5', 0, 0, 0, NULL, NULL),
  (5, 'vecchio-5', '$(YEAR)1130', 'Riba', 'incasso', 'RI', NULL, 'C', 'CLI03', NULL, NULL, 'A',
   0, 0, 0, '01', 0, NULL, 2, 0, 0, NULL, NULL)
GO

INSERT INTO MOV_IVA (Progr_Mov_Iva, ID_Mov_Cont, Registro, CodIva, Imponibile, Imposta) VALUES
  (1, 'vecchio-1', 'V', '22', 100, 22),
  (2, 'vecchio-3', 'V', '22', 10, 2)
GO
INSERT INTO MOV_PROVV (Progr_Mov_Provv, ID_Mov_Cont, CodAgente, Imponibile, Percentuale,
                       Provvigione) VALUES
  (1, 'vecchio-1', 'AG1', 100, 5, 5)
GO
INSERT INTO MOV_TRASP (Progr_Mov_Trasp, CodVettore, TipoDoc, NumDoc, Colli) VALUES
  (1, 'BRT', 'DDT', '40', 3)
GO

-- Due dates on both sides of 31 December: only those before that day are deleted.
INSERT INTO SCADENZIARIO (scadenza, TipoCliFor, CodCliFor, ID_PArtita, Importo) VALUES
  ('$(PREV_YEAR)0615', 'C', 'CLI01', 'P-0', 10),
  ('$(YEAR)1230', 'C', 'CLI01', 'P-12', 20),
  ('$(YEAR)1231', 'C', 'CLI01', 'P-12', 30),
  ('$(YEAR)1231 15:30', 'C', 'CLI02', 'P-5', 40),
  ('$(NEXT_YEAR)0101', 'F', ' FOR7', 'P-3', 50)
GO

-- Active causals empty their tables, except those of the kept names (in their exact case);
-- an inactive one, one without a table name and one naming a missing table change nothing.
INSERT INTO CAUSALI (Codice_Causale, Descrizione_Causale, Tipo_Causale,
                     Nome_Tabella_Archiviazione_dati_documento, Attivazione_causale) VALUES
  ('FT', 'Fattura', 'VENDITA', 'FATTURE', 1),
  ('PR', 'Preventivo', 'VENDITA', 'PREVENTIVI', 1),
  ('OC', 'Ordine cliente', 'VENDITA', 'ORDINE_CLIENTE', 1),
  ('DB', 'Distinta base', 'PRODUZIONE', 'distinta_base', 1),
  ('OF', 'Ordine fornitore', 'ACQUISTO', 'ORDINI_FORNITORE', 1),
  ('DD', 'Documento di trasporto', 'VENDITA', 'DDT', 0),
  ('NT', 'Nota interna', 'ALTRO', NULL, 1),
  ('XX', 'Causale senza tabelle', 'ALTRO', 'MANCANTE', 1)
GO

INSERT INTO T_FATTURE (ID_Documento, Numero_Documento, CodCliFor) VALUES (1, '12', 'CLI01')
GO
INSERT INTO C_FATTURE (ID_Corpo, ID_Documento, Riga, CodArt, Qta) VALUES
  (1, 1, 1, 'VITE-10', 5),
  (2, 1, 2, 'DADO''5', 2)
GO
INSERT INTO T_PREVENTIVI (ID_Documento, Numero_Documento) VALUES (1, 'P1')
GO
INSERT INTO T_ORDINE_CLIENTE (ID_Documento, Numero_Documento) VALUES (1, 'OC1')
GO
INSERT INTO C_ORDINE_CLIENTE (ID_Corpo, ID_Documento, CodArt, Qta) VALUES (1, 1, 'ANELLO', 3)
GO
INSERT INTO T_DISTINTA_BASE (ID_Documento, Numero_Documento) VALUES (1, 'DB1')
GO
INSERT INTO C_DISTINTA_BASE (ID_Corpo, ID_Documento, CodArt, Qta) VALUES (1, 1, 'BULL-1', 2)
GO
INSERT INTO T_ORDINI_FORNITORE (ID_Documento, Numero_Documento) VALUES (1, 'OF1')
GO
INSERT INTO C_ORDINI_FORNITORE (ID_Corpo, ID_Documento, CodArt, Qta) VALUES (1, 1, 'BLOC', 1)
GO
INSERT INTO T_DDT (ID_Documento, Numero_Documento) VALUES (1, '40')
GO
INSERT INTO C_DDT (ID_Corpo, ID_Documento, CodArt, Qta) VALUES (1, 1, 'VITE-10', 1)
GO
INSERT INTO T_NOTE_CREDITO (ID_Documento, Numero_Documento) VALUES (1, '5')
GO
INSERT INTO C_NOTE_CREDITO (ID_Corpo, ID_Documento, CodArt, Qta) VALUES (1, 1, 'ZERO', 1)
GO

-- Every counter different from 0 and from every other.
INSERT INTO CONTATORI (Progr_Fatture, Progr_ddt, Progr_OrdFor, Progr_Carico_Merce,
                       Progr_Preventivo, Progr_Bolla, Progr_1, Progr_2, Progr_3, Progr_4,
                       Progr_5, Progr_6, Progr_7, Progr_8, Progr_9, Progr_10, Progr_11,
                       Progr_12, Progr_13, Progr_14, Progr_15, Progr_16, Progr_17, Progr_18,
                       Progr_19, Progr_20, Codice_Libero, Contatore_Corpo_Documenti,
                       Progr_Mov_Mag, Progr_Mov_Cont, Progr_Mov_Provv, Progr_Mov_Trasp,
                       Progr_Mov_Iva) VALUES
  (12, 40, 3, 7, 2, 9, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
   115, 116, 117, 118, 119, 120, 55, 66, 112, 5, 2, 2, 3)
GO
