-- BETA: food wholesale, Verona. One active company in slot 1; slots 2 to 5 unused.
-- Loaded after schema.sql into a database of the year $(YEAR); $(PREV_YEAR) and
-- $(NEXT_YEAR) are the years around it.

INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Ragione_Sociale2, Partita_Iva, Codice_Fiscale,
                     Indirizzo, CAP, Citta, Provincia, Attivata) VALUES
  (N'Azienda_1', N'BETA Alimentari S.p.A.', N'Distribuzione alimentare Ho.Re.Ca.', N'03311620237',
   N'03311620237', N'Via dell''Agricoltura 31', N'37135', N'Verona', N'VR', 1),
  (N'Azienda_2', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0),
  (N'Azienda_3', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0),
  (N'Azienda_4', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0),
  (N'Azienda_5', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0)
GO

INSERT INTO CAUSALI (Codice_Causale, Descrizione_Causale, Tipo_Causale,
                     Nome_Tabella_Archiviazione_dati_documento, Segno_Magazzino,
                     Attivazione_causale) VALUES
  (N'FT', N'Fattura di vendita', N'VENDITA', N'FATTURE', N'-', 1),
  (N'FTA', N'Fattura accompagnatoria', N'VENDITA', N'FATTURE', N'-', 1),
  (N'NC', N'Nota di credito a cliente', N'VENDITA', N'NOTE_CREDITO', N'+', 1),
  (N'DDT', N'Documento di trasporto', N'VENDITA', N'DDT', N'-', 1),
  (N'OC', N'Ordine cliente', N'ORDINE', N'ORDINE_CLIENTE', NULL, 1),
  (N'OF', N'Ordine a fornitore', N'ORDINE', N'ORDINI_FORNITORE', NULL, 0),
  (N'PRV', N'Offerta a cliente', N'OFFERTA', N'PREVENTIVI', NULL, 1),
  (N'SC', N'Condizioni di sconto per cliente', N'LISTINO', N'SCONTI_CLIENTI', NULL, 1),
  (N'SCA', N'Merce scaduta o avariata', N'MAGAZZINO', NULL, N'-', 1)
GO

INSERT INTO ANAG_ART (CodArt, DescrArt, UM, CodFamiglia, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1, ScortaMinima, ArticoloBloccato) VALUES
  (N'OLIO-EVO-1L', N'Olio extravergine d''oliva 100% italiano 1 l', N'PZ', N'OLI', N'4', 6.9, 7.12, 7.3336, 10.9, 120, 0),
  (N'OLIO-EVO-5L', N'Olio extravergine d''oliva latta 5 l', N'PZ', N'OLI', N'4', 31.5, 32.4, 33.3720, 46.0, 30, 0),
  (N'OLIO-SEMI-1L', N'Olio di semi di girasole 1 l', N'PZ', N'OLI', N'4', 1.6, 1.66, 1.7098, 2.5, 200, 0),
  (N'ACETO-BALS-250', N'Aceto balsamico di Modena IGP 250 ml', N'PZ', N'CON', N'22', 2.4, 2.47, 2.5441, 3.9, 60, 0),
  (N'PAS-SPAG-500', N'Spaghetti di semola di grano duro n. 5, 500 g', N'PZ', N'PAS', N'4', 0.62, 0.64, 0.6592, 1.05, 600, 0),
  (N'PAS-PENN-500', N'Penne rigate di semola, 500 g', N'PZ', N'PAS', N'4', 0.62, 0.64, 0.6592, 1.05, 600, 0),
  (N'PAS-TAGL-250', N'Tagliatelle all''uovo, 250 g', N'PZ', N'PAS', N'4', 1.1, 1.14, 1.1742, 1.9, 200, 0),
  (N'RISO-CARN-1KG', N'Riso Carnaroli sottovuoto 1 kg', N'PZ', N'RIS', N'4', 2.3, 2.36, 2.4308, 3.8, 150, 0),
  (N'RISO-ARB-1KG', N'Riso Arborio 1 kg', N'PZ', N'RIS', N'4', 1.7, 1.75, 1.8025, 2.8, 150, 0),
  (N'FAR-00-1KG', N'Farina di grano tenero tipo 00, 1 kg', N'PZ', N'FAR', N'4', 0.55, 0.57, 0.5871, 0.95, 300, 0),
  (N'POM-PEL-400', N'Pomodori pelati 400 g', N'PZ', N'CON', N'4', 0.48, 0.5, 0.5150, 0.85, 480, 0),
  (N'PASS-POM-700', N'Passata di pomodoro 700 g', N'PZ', N'CON', N'4', 0.72, 0.75, 0.7725, 1.25, 480, 0),
  (N'TONNO-OLIO-3X80', N'Tonno all''olio d''oliva 3 x 80 g', N'CF', N'CON', N'10', 2.6, 2.68, 2.7604, 4.2, 120, 0),
  (N'PARM-24M-KG', N'Parmigiano Reggiano DOP 24 mesi', N'KG', N'FOR', N'4', 13.8, 14.1, 14.5230, 21.5, 40, 0),
  (N'GRANA-PAD-KG', N'Grana Padano DOP 16 mesi', N'KG', N'FOR', N'4', 10.2, 10.45, 10.7635, 15.9, 40, 0),
  (N'MOZZ-BUF-250', N'Mozzarella di bufala campana DOP 250 g', N'PZ', N'FOR', N'4', 2.1, 2.16, 2.2248, 3.4, 60, 0),
  (N'GORG-DOLCE-KG', N'Gorgonzola dolce DOP', N'KG', N'FOR', N'4', 7.4, 7.58, 7.8074, 11.8, 20, 0),
  (N'PROS-CRUDO-KG', N'Prosciutto crudo di Parma DOP 18 mesi', N'KG', N'SAL', N'10', 15.5, 15.9, 16.3770, 24.0, 30, 0),
  (N'PROS-COTTO-KG', N'Prosciutto cotto alta qualità', N'KG', N'SAL', N'10', 9.2, 9.41, 9.6923, 14.5, 30, 0),
  (N'SALAME-MIL-KG', N'Salame Milano', N'KG', N'SAL', N'10', 8.6, 8.82, 9.0846, 13.2, 25, 0),
  (N'CAFFE-MOKA-250', N'Caffè macinato per moka 250 g', N'PZ', N'CAF', N'22', 2.9, 2.98, 3.0694, 4.6, 100, 0),
  (N'CAFFE-GRANI-1KG', N'Caffè in grani miscela bar 1 kg', N'PZ', N'CAF', N'22', 11.5, 11.82, 12.1746, 17.9, 40, 0),
  (N'ZUCCH-1KG', N'Zucchero semolato 1 kg', N'PZ', N'DOL', N'10', 0.95, 0.98, 1.0094, 1.45, 200, 0),
  (N'BISC-FROLL-700', N'Biscotti frollini al burro 700 g', N'PZ', N'DOL', N'10', 2.2, 2.26, 2.3278, 3.5, 80, 0),
  (N'PAND-1KG', N'Pandoro classico 1 kg', N'PZ', N'DOL', N'10', 4.9, 5.05, 5.2015, 8.9, 0, 0),
  (N'PANET-1KG', N'Panettone tradizionale milanese 1 kg', N'PZ', N'DOL', N'10', 5.4, 5.58, 5.7474, 9.9, 0, 0),
  (N'ACQ-NAT-15X6', N'Acqua minerale naturale 1,5 l x 6', N'CF', N'BEV', N'22', 1.3, 1.34, 1.3802, 2.1, 150, 0),
  (N'VINO-VALP-075', N'Valpolicella Classico DOC 0,75 l', N'PZ', N'BEV', N'22', 4.8, 4.95, 5.0985, 7.9, 60, 0),
  (N'VINO-AMAR-075', N'Amarone della Valpolicella DOCG 0,75 l', N'PZ', N'BEV', N'22', 21.0, 21.6, 22.2480, 32.0, 24, 0),
  (N'PROSEC-075', N'Prosecco Superiore DOCG extra dry 0,75 l', N'PZ', N'BEV', N'22', 5.2, 5.36, 5.5208, 8.5, 60, 0),
  (N'CESTO-NAT-M', N'Cesto natalizio "Tradizione" medio', N'PZ', N'REG', N'10', 24.0, 24.0, 24.7200, 39.0, 0, 0),
  (N'OLIO-EVO-TIN-3L', N'Olio extravergine latta 3 l (sostituito da OLIO-EVO-5L)', N'PZ', N'OLI', N'4', 19.0, 19.0, 19.5700, 28.0, 0, -1)
GO

-- Stock movements. Deposits: 01 dry goods, 02 cold room (cheese and cured meats), 04 the
-- shop; 10 (goods in transit) is not stock. Each block moves a share of the articles;
-- block k numbers its rows 100 * k + the article's number.

INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT ID_Articolo, '$(YEAR)0101', '18991230 08:14:55', N'01', N'C', N'RIAPERTURA',
       N'RIPORTO DA ESERCIZIO PRECEDENTE', N'F', N'TARVIN', N'RIAPERTURA', N'0', '$(YEAR)0101',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ScortaMinima + ID_Articolo % 9
FROM ANAG_ART
WHERE CodFamiglia <> N'FOR' AND CodFamiglia <> N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 100 + ID_Articolo, '$(YEAR)0101', '18991230 08:15:20', N'02', N'C', N'RIAPERTURA',
       N'RIPORTO DA ESERCIZIO PRECEDENTE', N'F', N'TARVIN', N'RIAPERTURA', N'0', '$(YEAR)0101',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ScortaMinima / 2 + ID_Articolo % 5
FROM ANAG_ART
WHERE CodFamiglia = N'FOR' OR CodFamiglia = N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 200 + ID_Articolo, '$(YEAR)0420', '18991230 06:40:00', N'01', N'C', N'ACQUISTO',
       N'CARICO DA FORNITORE', N'F', N'F0002', N'DDT', N'1477', '$(YEAR)0419',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, CostoUltimo,
       ScortaMinima * 2
FROM ANAG_ART
WHERE ID_Articolo % 2 = 0 AND ArticoloBloccato = 0
  AND CodFamiglia <> N'FOR' AND CodFamiglia <> N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 300 + ID_Articolo, '$(YEAR)0515', '18991230 06:55:00', N'02', N'C', N'ACQUISTO',
       N'CARICO DA FORNITORE', N'F', N'F0003', N'DDT', N'288', '$(YEAR)0515',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, CostoUltimo, ScortaMinima
FROM ANAG_ART
WHERE CodFamiglia = N'FOR' OR CodFamiglia = N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 400 + ID_Articolo, '$(YEAR)0710', '18991230 16:22:31', N'01', N'S', N'VENDITA',
       N'VENDITA A CLIENTE', N'C', N'C0004', N'DDT', N'211', '$(YEAR)0710',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1,
       -(ScortaMinima / 2 + ID_Articolo % 6)
FROM ANAG_ART
WHERE CodFamiglia <> N'FOR' AND CodFamiglia <> N'SAL' AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 500 + ID_Articolo, '$(YEAR)0712', '18991230 10:05:12', N'02', N'S', N'VENDITA',
       N'VENDITA A CLIENTE', N'C', N'C0001', N'DDT', N'214', '$(YEAR)0712',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1,
       -(ScortaMinima / 2 + ID_Articolo % 3)
FROM ANAG_ART
WHERE CodFamiglia = N'FOR' OR CodFamiglia = N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 600 + ID_Articolo, '$(YEAR)1105', '18991230 07:10:00', N'01', N'C', N'ACQUISTO',
       N'CARICO PRODOTTI NATALIZI', N'F', N'F0002', N'DDT', N'2210', '$(YEAR)1104',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, CostoUltimo, 300
FROM ANAG_ART
WHERE ScortaMinima = 0 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 700 + ID_Articolo, '$(YEAR)1222', '18991230 17:35:40', N'01', N'S', N'VENDITA',
       N'VENDITA A CLIENTE', N'C', N'C0004', N'DDT', N'2', '$(YEAR)1129',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1,
       -(250 + ID_Articolo % 4 * 10)
FROM ANAG_ART
WHERE ScortaMinima = 0 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 800 + ID_Articolo, '$(YEAR)0902', '18991230 09:00:00', N'01', N'S', N'TRASFERIMENTO',
       N'TRASFERIMENTO AL PUNTO VENDITA', NULL, NULL, N'TRASF', N'T/31', '$(YEAR)0902',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       -(ID_Articolo % 5 + 6)
FROM ANAG_ART
WHERE ID_Articolo % 4 = 2 AND CodFamiglia <> N'FOR' AND CodFamiglia <> N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 900 + ID_Articolo, '$(YEAR)0902', '18991230 09:00:00', N'04', N'C', N'TRASFERIMENTO',
       N'TRASFERIMENTO DAL MAGAZZINO', NULL, NULL, N'TRASF', N'T/31', '$(YEAR)0902',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ID_Articolo % 5 + 6
FROM ANAG_ART
WHERE ID_Articolo % 4 = 2 AND CodFamiglia <> N'FOR' AND CodFamiglia <> N'SAL'
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 1000 + ID_Articolo, '$(YEAR)1230', '18991230 15:00:00', N'10', N'C', N'ACQUISTO',
       N'MERCE IN TRANSITO', N'F', N'F0005', N'DDT', N'131', '$(YEAR)1229',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, CostoUltimo, 12
FROM ANAG_ART
WHERE ID_Articolo % 7 = 1
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 1100 + ID_Articolo, '$(YEAR)1115', '18991230 11:45:00', N'01', N'S', N'SCARTO',
       N'MERCE SCADUTA O AVARIATA', NULL, NULL, N'SCA', N'7', '$(YEAR)1115',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0, -2
FROM ANAG_ART
WHERE ID_Articolo % 5 = 3 AND ArticoloBloccato = 0
GO

-- The stored stock agrees with the movements, as the product keeps it.
UPDATE ANAG_ART SET
  Giacenza1 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'01'), 0),
  Giacenza2 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'02'), 0),
  Giacenza3 = 0,
  Giacenza4 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'04'), 0),
  Giacenza5 = 0,
  DataInserimento = '$(PREV_YEAR)0301'
GO

-- Accounting: invoices, their payments, the VAT registers, agents' commissions, due dates.

INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Descrizione_Operazione, Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor, CodAgente, ID_Generico, Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, Dep, Giorni_Scadenza, ID_PArtita, Stato_Partita, UltimoAggiornamento, [User]) VALUES
  (1, N'$(YEAR)*C*C0001*FT*1', '$(YEAR)0124', N'FATTURA N. 1 DEL 24/01/$(YEAR) - RISTORANTE DA MARIO S.R.L.', N'FATTURA VENDITA', N'FT', N'1', N'C', N'C0001', N'AG01', N'1', N'D', 449.75, 17.99, 467.74, N'01', 30, N'$(YEAR)*C*C0001*FT*1', -1, '$(YEAR)0124 10:15:00', N'LAURA'),
  (2, N'$(YEAR)*C*C0001*BON*1', '$(YEAR)0228', N'INCASSO FT 1 - RISTORANTE DA MARIO S.R.L.', N'INCASSO', N'BON', N'1', N'C', N'C0001', NULL, NULL, N'A', 0, 0, 467.74, N'01', NULL, N'$(YEAR)*C*C0001*FT*1', -1, '$(YEAR)0228 16:40:00', N'MARCO'),
  (3, N'$(YEAR)*C*C0004*FT*2', '$(YEAR)0219', N'FATTURA N. 2 DEL 19/02/$(YEAR) - SUPERMERCATI ESPOSITO S.P.A.', N'FATTURA VENDITA', N'FT', N'2', N'C', N'C0004', N'AG01', N'2', N'D', 1308.00, 52.32, 1360.32, N'01', 60, N'$(YEAR)*C*C0004*FT*2', -1, '$(YEAR)0219 10:15:00', N'LAURA'),
  (4, N'$(YEAR)*C*C0004*BON*2', '$(YEAR)0430', N'INCASSO FT 2 - SUPERMERCATI ESPOSITO S.P.A.', N'INCASSO', N'BON', N'2', N'C', N'C0004', NULL, NULL, N'A', 0, 0, 1360.32, N'01', NULL, N'$(YEAR)*C*C0004*FT*2', -1, '$(YEAR)0430 16:40:00', N'MARCO'),
  (5, N'$(YEAR)*C*C0003*FT*3', '$(YEAR)0328', N'FATTURA N. 3 DEL 28/03/$(YEAR) - TRATTORIA ALL''ADIGE S.N.C.', N'FATTURA VENDITA', N'FT', N'3', N'C', N'C0003', NULL, N'3', N'D', 528.78, 72.34, 601.12, N'01', 60, N'$(YEAR)*C*C0003*FT*3', -1, '$(YEAR)0328 10:15:00', N'LAURA'),
  (6, N'$(YEAR)*C*C0003*BON*3', '$(YEAR)0531', N'INCASSO FT 3 - TRATTORIA ALL''ADIGE S.N.C.', N'INCASSO', N'BON', N'3', N'C', N'C0003', NULL, NULL, N'A', 0, 0, 601.12, N'01', NULL, N'$(YEAR)*C*C0003*FT*3', -1, '$(YEAR)0531 16:40:00', N'MARCO'),
  (7, N'$(YEAR)*C*C0005*FT*4', '$(YEAR)0506', N'FATTURA N. 4 DEL 06/05/$(YEAR) - PIZZERIA BELLA NAPOLI', N'FATTURA VENDITA', N'FT', N'4', N'C', N'C0005', NULL, N'4', N'D', 676.10, 27.04, 703.14, N'01', 30, N'$(YEAR)*C*C0005*FT*4', -1, '$(YEAR)0506 10:15:00', N'LAURA'),
  (8, N'$(YEAR)*C*C0005*BON*4', '$(YEAR)0630', N'INCASSO FT 4 - PIZZERIA BELLA NAPOLI', N'INCASSO', N'BON', N'4', N'C', N'C0005', NULL, NULL, N'A', 0, 0, 703.14, N'01', NULL, N'$(YEAR)*C*C0005*FT*4', -1, '$(YEAR)0630 16:40:00', N'MARCO'),
  (9, N'$(YEAR)*C*C0006*FT*5', '$(YEAR)0620', N'FATTURA N. 5 DEL 20/06/$(YEAR) - BAR PASTICCERIA ROMANO S.A.S.', N'FATTURA VENDITA', N'FT', N'5', N'C', N'C0006', N'AG01', N'5', N'D', 514.50, 94.41, 608.91, N'01', 30, N'$(YEAR)*C*C0006*FT*5', -1, '$(YEAR)0620 10:15:00', N'LAURA'),
  (10, N'$(YEAR)*C*C0006*BON*5', '$(YEAR)0731', N'INCASSO FT 5 - BAR PASTICCERIA ROMANO S.A.S.', N'INCASSO', N'BON', N'5', N'C', N'C0006', NULL, NULL, N'A', 0, 0, 608.91, N'01', NULL, N'$(YEAR)*C*C0006*FT*5', -1, '$(YEAR)0731 16:40:00', N'MARCO'),
  (11, N'$(YEAR)*C*C0002*FT*6', '$(YEAR)0909', N'FATTURA N. 6 DEL 09/09/$(YEAR) - ALIMENTARI FERRARI DI FERRARI LUCA', N'FATTURA VENDITA', N'FT', N'6', N'C', N'C0002', NULL, N'6', N'D', 343.52, 34.35, 377.87, N'01', 0, N'$(YEAR)*C*C0002*FT*6', -1, '$(YEAR)0909 10:15:00', N'LAURA'),
  (12, N'$(YEAR)*C*C0002*BON*6', '$(YEAR)0930', N'INCASSO FT 6 - ALIMENTARI FERRARI DI FERRARI LUCA', N'INCASSO', N'BON', N'6', N'C', N'C0002', NULL, NULL, N'A', 0, 0, 377.87, N'01', NULL, N'$(YEAR)*C*C0002*FT*6', -1, '$(YEAR)0930 16:40:00', N'MARCO'),
  (13, N'$(YEAR)*C*C0004*FT*7', '$(YEAR)1014', N'FATTURA N. 7 DEL 14/10/$(YEAR) - SUPERMERCATI ESPOSITO S.P.A.', N'FATTURA VENDITA', N'FT', N'7', N'C', N'C0004', N'AG01', N'7', N'D', 1741.20, 334.68, 2075.88, N'01', 60, N'$(YEAR)*C*C0004*FT*7', -1, '$(YEAR)1014 10:15:00', N'LAURA'),
  (14, N'$(YEAR)*C*C0004*BON*7', '$(YEAR)1231', N'INCASSO FT 7 - SUPERMERCATI ESPOSITO S.P.A.', N'INCASSO', N'BON', N'7', N'C', N'C0004', NULL, NULL, N'A', 0, 0, 2075.88, N'01', NULL, N'$(YEAR)*C*C0004*FT*7', -1, '$(YEAR)1231 16:40:00', N'MARCO'),
  (15, N'$(YEAR)*C*C0001*FT*8', '$(YEAR)1112', N'FATTURA N. 8 DEL 12/11/$(YEAR) - RISTORANTE DA MARIO S.R.L.', N'FATTURA VENDITA', N'FT', N'8', N'C', N'C0001', N'AG01', N'8', N'D', 732.48, 153.50, 885.98, N'01', 30, N'$(YEAR)*C*C0001*FT*8', 0, '$(YEAR)1112 10:15:00', N'LAURA'),
  (16, N'$(YEAR)*C*C0004*FT*9', '$(YEAR)1130', N'FATTURA N. 9 DEL 30/11/$(YEAR) - SUPERMERCATI ESPOSITO S.P.A.', N'FATTURA VENDITA', N'FT', N'9', N'C', N'C0004', N'AG01', N'9', N'D', 2841.00, 284.10, 3125.10, N'01', 60, N'$(YEAR)*C*C0004*FT*9', 0, '$(YEAR)1130 10:15:00', N'LAURA'),
  (17, N'$(YEAR)*C*C0003*FT*10', '$(YEAR)1216', N'FATTURA N. 10 DEL 16/12/$(YEAR) - TRATTORIA ALL''ADIGE S.N.C.', N'FATTURA VENDITA', N'FT', N'10', N'C', N'C0003', NULL, N'10', N'D', 331.00, 32.14, 363.14, N'01', 60, N'$(YEAR)*C*C0003*FT*10', 0, '$(YEAR)1216 10:15:00', N'LAURA'),
  (18, N'$(YEAR)*C*C0006*FT*11', '$(YEAR)1222', N'FATTURA N. 11 DEL 22/12/$(YEAR) - BAR PASTICCERIA ROMANO S.A.S.', N'FATTURA VENDITA', N'FT', N'11', N'C', N'C0006', N'AG01', N'11', N'D', 441.60, 68.64, 510.24, N'01', 30, N'$(YEAR)*C*C0006*FT*11', 0, '$(YEAR)1222 10:15:00', N'LAURA'),
  (19, N'$(YEAR)*F*F0001*FT*25/0012', '$(YEAR)0115', N'FATTURA ACQUISTO N. 25/0012 - OLEIFICIO GARDA S.R.L. - OLIO', N'FATTURA ACQUISTO', N'FT', N'25/0012', N'F', N'F0001', NULL, NULL, N'A', 2840.00, 113.60, 2953.60, N'01', 60, N'$(YEAR)*F*F0001*FT*25/0012', -1, '$(YEAR)0115 09:30:00', N'MARCO'),
  (20, N'$(YEAR)*F*F0001*BON*25/0012', '$(YEAR)0331', N'PAGAMENTO FT 25/0012 - OLEIFICIO GARDA S.R.L.', N'PAGAMENTO', N'BON', N'25/0012', N'F', N'F0001', NULL, NULL, N'D', 0, 0, 2953.60, N'01', NULL, N'$(YEAR)*F*F0001*FT*25/0012', -1, '$(YEAR)0331 11:05:00', N'MARCO'),
  (21, N'$(YEAR)*F*F0002*FT*FT 811', '$(YEAR)0304', N'FATTURA ACQUISTO N. FT 811 - PASTIFICIO MORETTI S.P.A. - PASTA', N'FATTURA ACQUISTO', N'FT', N'FT 811', N'F', N'F0002', NULL, NULL, N'A', 1960.50, 78.42, 2038.92, N'01', 30, N'$(YEAR)*F*F0002*FT*FT 811', -1, '$(YEAR)0304 09:30:00', N'MARCO'),
  (22, N'$(YEAR)*F*F0002*BON*FT 811', '$(YEAR)0430', N'PAGAMENTO FT FT 811 - PASTIFICIO MORETTI S.P.A.', N'PAGAMENTO', N'BON', N'FT 811', N'F', N'F0002', NULL, NULL, N'D', 0, 0, 2038.92, N'01', NULL, N'$(YEAR)*F*F0002*FT*FT 811', -1, '$(YEAR)0430 11:05:00', N'MARCO'),
  (23, N'$(YEAR)*F*F0003*FT*307', '$(YEAR)0518', N'FATTURA ACQUISTO N. 307 - CASEIFICIO SOCIALE VALPADANA - FORMAGGI', N'FATTURA ACQUISTO', N'FT', N'307', N'F', N'F0003', NULL, NULL, N'A', 3325.80, 133.03, 3458.83, N'01', 30, N'$(YEAR)*F*F0003*FT*307', -1, '$(YEAR)0518 09:30:00', N'MARCO'),
  (24, N'$(YEAR)*F*F0003*BON*307', '$(YEAR)0630', N'PAGAMENTO FT 307 - CASEIFICIO SOCIALE VALPADANA', N'PAGAMENTO', N'BON', N'307', N'F', N'F0003', NULL, NULL, N'D', 0, 0, 3458.83, N'01', NULL, N'$(YEAR)*F*F0003*FT*307', -1, '$(YEAR)0630 11:05:00', N'MARCO'),
  (25, N'$(YEAR)*F*F0004*FT*A-1190', '$(YEAR)0826', N'FATTURA ACQUISTO N. A-1190 - SALUMIFICIO GRECO S.R.L. - SALUMI', N'FATTURA ACQUISTO', N'FT', N'A-1190', N'F', N'F0004', NULL, NULL, N'A', 2188.40, 218.84, 2407.24, N'01', 60, N'$(YEAR)*F*F0004*FT*A-1190', -1, '$(YEAR)0826 09:30:00', N'MARCO'),
  (26, N'$(YEAR)*F*F0004*BON*A-1190', '$(YEAR)1031', N'PAGAMENTO FT A-1190 - SALUMIFICIO GRECO S.R.L.', N'PAGAMENTO', N'BON', N'A-1190', N'F', N'F0004', NULL, NULL, N'D', 0, 0, 2407.24, N'01', NULL, N'$(YEAR)*F*F0004*FT*A-1190', -1, '$(YEAR)1031 11:05:00', N'MARCO'),
  (27, N'$(YEAR)*F*F0005*FT*94', '$(YEAR)1020', N'FATTURA ACQUISTO N. 94 - CANTINA FONTANA S.A.C. - VINI', N'FATTURA ACQUISTO', N'FT', N'94', N'F', N'F0005', NULL, NULL, N'A', 4120.00, 906.40, 5026.40, N'01', 60, N'$(YEAR)*F*F0005*FT*94', -1, '$(YEAR)1020 09:30:00', N'MARCO'),
  (28, N'$(YEAR)*F*F0005*BON*94', '$(YEAR)1231', N'PAGAMENTO FT 94 - CANTINA FONTANA S.A.C.', N'PAGAMENTO', N'BON', N'94', N'F', N'F0005', NULL, NULL, N'D', 0, 0, 5026.40, N'01', NULL, N'$(YEAR)*F*F0005*FT*94', -1, '$(YEAR)1231 11:05:00', N'MARCO'),
  (29, N'$(YEAR)*F*F0001*FT*25/0431', '$(YEAR)1120', N'FATTURA ACQUISTO N. 25/0431 - OLEIFICIO GARDA S.R.L. - OLIO', N'FATTURA ACQUISTO', N'FT', N'25/0431', N'F', N'F0001', NULL, NULL, N'A', 3390.00, 135.60, 3525.60, N'01', 60, N'$(YEAR)*F*F0001*FT*25/0431', 0, '$(YEAR)1120 09:30:00', N'MARCO'),
  (30, N'$(YEAR)*F*F0003*FT*402', '$(YEAR)1209', N'FATTURA ACQUISTO N. 402 - CASEIFICIO SOCIALE VALPADANA - FORMAGGI', N'FATTURA ACQUISTO', N'FT', N'402', N'F', N'F0003', NULL, NULL, N'A', 2715.25, 108.61, 2823.86, N'01', 30, N'$(YEAR)*F*F0003*FT*402', 0, '$(YEAR)1209 09:30:00', N'MARCO')
GO

INSERT INTO MOV_IVA (Progr_Mov_Iva, ID_Mov_Cont, Registro, Data_Registrazione, Numero_Protocollo, CodIva, Imponibile, Imposta) VALUES
  (1, N'$(YEAR)*C*C0001*FT*1', N'V', '$(YEAR)0124', 1, N'4', 449.75, 17.99),
  (2, N'$(YEAR)*C*C0004*FT*2', N'V', '$(YEAR)0219', 2, N'4', 1308.00, 52.32),
  (3, N'$(YEAR)*C*C0003*FT*3', N'V', '$(YEAR)0328', 3, N'4', 528.78, 72.34),
  (4, N'$(YEAR)*C*C0005*FT*4', N'V', '$(YEAR)0506', 4, N'4', 676.10, 27.04),
  (5, N'$(YEAR)*C*C0006*FT*5', N'V', '$(YEAR)0620', 5, N'22', 514.50, 94.41),
  (6, N'$(YEAR)*C*C0002*FT*6', N'V', '$(YEAR)0909', 6, N'10', 343.52, 34.35),
  (7, N'$(YEAR)*C*C0004*FT*7', N'V', '$(YEAR)1014', 7, N'22', 1741.20, 334.68),
  (8, N'$(YEAR)*C*C0001*FT*8', N'V', '$(YEAR)1112', 8, N'22', 732.48, 153.50),
  (9, N'$(YEAR)*C*C0004*FT*9', N'V', '$(YEAR)1130', 9, N'10', 2841.00, 284.10),
  (10, N'$(YEAR)*C*C0003*FT*10', N'V', '$(YEAR)1216', 10, N'4', 331.00, 32.14),
  (11, N'$(YEAR)*C*C0006*FT*11', N'V', '$(YEAR)1222', 11, N'10', 441.60, 68.64),
  (12, N'$(YEAR)*F*F0001*FT*25/0012', N'A', '$(YEAR)0115', 12, N'4', 2840.00, 113.60),
  (13, N'$(YEAR)*F*F0002*FT*FT 811', N'A', '$(YEAR)0304', 13, N'4', 1960.50, 78.42),
  (14, N'$(YEAR)*F*F0003*FT*307', N'A', '$(YEAR)0518', 14, N'4', 3325.80, 133.03),
  (15, N'$(YEAR)*F*F0004*FT*A-1190', N'A', '$(YEAR)0826', 15, N'10', 2188.40, 218.84),
  (16, N'$(YEAR)*F*F0005*FT*94', N'A', '$(YEAR)1020', 16, N'22', 4120.00, 906.40),
  (17, N'$(YEAR)*F*F0001*FT*25/0431', N'A', '$(YEAR)1120', 17, N'4', 3390.00, 135.60),
  (18, N'$(YEAR)*F*F0003*FT*402', N'A', '$(YEAR)1209', 18, N'4', 2715.25, 108.61)
GO

INSERT INTO MOV_PROVV (Progr_Mov_Provv, ID_Mov_Cont, CodAgente, Data_Mov, Imponibile, Percentuale, Provvigione, Liquidata) VALUES
  (1, N'$(YEAR)*C*C0001*FT*1', N'AG01', '$(YEAR)0124', 449.75, 4.00, 17.99, -1),
  (2, N'$(YEAR)*C*C0004*FT*2', N'AG01', '$(YEAR)0219', 1308.00, 4.00, 52.32, -1),
  (3, N'$(YEAR)*C*C0006*FT*5', N'AG01', '$(YEAR)0620', 514.50, 4.00, 20.58, -1),
  (4, N'$(YEAR)*C*C0004*FT*7', N'AG01', '$(YEAR)1014', 1741.20, 4.00, 69.65, -1),
  (5, N'$(YEAR)*C*C0001*FT*8', N'AG01', '$(YEAR)1112', 732.48, 4.00, 29.30, 0),
  (6, N'$(YEAR)*C*C0004*FT*9', N'AG01', '$(YEAR)1130', 2841.00, 4.00, 113.64, 0),
  (7, N'$(YEAR)*C*C0006*FT*11', N'AG01', '$(YEAR)1222', 441.60, 4.00, 17.66, 0)
GO

INSERT INTO SCADENZIARIO (scadenza, TipoCliFor, CodCliFor, ID_PArtita, Tipo_Documento, Numero_Documento, Modalita_Pagamento, Importo, Pagata) VALUES
  ('$(YEAR)0228', N'C', N'C0001', N'$(YEAR)*C*C0001*FT*1', N'FT', N'1', N'RI.BA. 30 GG FM', 467.74, -1),
  ('$(YEAR)0430', N'C', N'C0004', N'$(YEAR)*C*C0004*FT*2', N'FT', N'2', N'BONIFICO 60 GG FM', 1360.32, -1),
  ('$(YEAR)0531', N'C', N'C0003', N'$(YEAR)*C*C0003*FT*3', N'FT', N'3', N'RI.BA. 60 GG FM', 601.12, -1),
  ('$(YEAR)0630', N'C', N'C0005', N'$(YEAR)*C*C0005*FT*4', N'FT', N'4', N'RI.BA. 30 GG FM', 703.14, -1),
  ('$(YEAR)0731', N'C', N'C0006', N'$(YEAR)*C*C0006*FT*5', N'FT', N'5', N'BONIFICO 30 GG FM', 608.91, -1),
  ('$(YEAR)0930', N'C', N'C0002', N'$(YEAR)*C*C0002*FT*6', N'FT', N'6', N'RIMESSA DIRETTA', 377.87, -1),
  ('$(YEAR)1231', N'C', N'C0004', N'$(YEAR)*C*C0004*FT*7', N'FT', N'7', N'BONIFICO 60 GG FM', 2075.88, -1),
  ('$(YEAR)1231', N'C', N'C0001', N'$(YEAR)*C*C0001*FT*8', N'FT', N'8', N'RI.BA. 30 GG FM', 885.98, 0),
  ('$(NEXT_YEAR)0131', N'C', N'C0004', N'$(YEAR)*C*C0004*FT*9', N'FT', N'9', N'BONIFICO 60 GG FM', 3125.10, 0),
  ('$(NEXT_YEAR)0228', N'C', N'C0003', N'$(YEAR)*C*C0003*FT*10', N'FT', N'10', N'RI.BA. 60 GG FM', 363.14, 0),
  ('$(NEXT_YEAR)0131', N'C', N'C0006', N'$(YEAR)*C*C0006*FT*11', N'FT', N'11', N'BONIFICO 30 GG FM', 510.24, 0),
  ('$(YEAR)0331', N'F', N'F0001', N'$(YEAR)*F*F0001*FT*25/0012', N'FT', N'25/0012', N'BONIFICO', 2953.60, -1),
  ('$(YEAR)0430', N'F', N'F0002', N'$(YEAR)*F*F0002*FT*FT 811', N'FT', N'FT 811', N'BONIFICO', 2038.92, -1),
  ('$(YEAR)0630', N'F', N'F0003', N'$(YEAR)*F*F0003*FT*307', N'FT', N'307', N'BONIFICO', 3458.83, -1),
  ('$(YEAR)1031', N'F', N'F0004', N'$(YEAR)*F*F0004*FT*A-1190', N'FT', N'A-1190', N'BONIFICO', 2407.24, -1),
  ('$(YEAR)1231', N'F', N'F0005', N'$(YEAR)*F*F0005*FT*94', N'FT', N'94', N'BONIFICO', 5026.40, -1),
  ('$(NEXT_YEAR)0131', N'F', N'F0001', N'$(YEAR)*F*F0001*FT*25/0431', N'FT', N'25/0431', N'BONIFICO', 3525.60, 0),
  ('$(NEXT_YEAR)0131', N'F', N'F0003', N'$(YEAR)*F*F0003*FT*402', N'FT', N'402', N'BONIFICO', 2823.86, 0)
GO

INSERT INTO T_FATTURE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'FT', N'1', '$(YEAR)0124', N'C', N'C0001', N'Ristorante Da Mario S.r.l.', N'AG01', N'01', 449.75, 17.99, 467.74, NULL),
  (2, N'FT', N'2', '$(YEAR)0219', N'C', N'C0004', N'Supermercati Esposito S.p.A.', N'AG01', N'01', 1308.00, 52.32, 1360.32, NULL),
  (3, N'FT', N'3', '$(YEAR)0328', N'C', N'C0003', N'Trattoria all''Adige S.n.c.', NULL, N'01', 528.78, 72.34, 601.12, NULL),
  (4, N'FT', N'4', '$(YEAR)0506', N'C', N'C0005', N'Pizzeria Bella Napoli', NULL, N'01', 676.10, 27.04, 703.14, NULL),
  (5, N'FT', N'5', '$(YEAR)0620', N'C', N'C0006', N'Bar Pasticceria Romano S.a.s.', N'AG01', N'01', 514.50, 94.41, 608.91, NULL),
  (6, N'FT', N'6', '$(YEAR)0909', N'C', N'C0002', N'Alimentari Ferrari di Ferrari Luca', NULL, N'01', 343.52, 34.35, 377.87, NULL),
  (7, N'FT', N'7', '$(YEAR)1014', N'C', N'C0004', N'Supermercati Esposito S.p.A.', N'AG01', N'01', 1741.20, 334.68, 2075.88, NULL),
  (8, N'FT', N'8', '$(YEAR)1112', N'C', N'C0001', N'Ristorante Da Mario S.r.l.', N'AG01', N'01', 732.48, 153.50, 885.98, NULL),
  (9, N'FT', N'9', '$(YEAR)1130', N'C', N'C0004', N'Supermercati Esposito S.p.A.', N'AG01', N'01', 2841.00, 284.10, 3125.10, NULL),
  (10, N'FT', N'10', '$(YEAR)1216', N'C', N'C0003', N'Trattoria all''Adige S.n.c.', NULL, N'01', 331.00, 32.14, 363.14, NULL),
  (11, N'FT', N'11', '$(YEAR)1222', N'C', N'C0006', N'Bar Pasticceria Romano S.a.s.', N'AG01', N'01', 441.60, 68.64, 510.24, NULL)
GO

INSERT INTO C_FATTURE (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (1, 1, 1, N'OLIO-EVO-5L', N'Olio extravergine d''oliva latta 5 l', N'PZ', 4, 46.00, 0, N'4', 184.00),
  (2, 1, 2, N'PAS-SPAG-500', N'Spaghetti di semola di grano duro n. 5, 500 g', N'PZ', 120, 1.05, 0, N'4', 126.00),
  (3, 1, 3, N'PARM-24M-KG', N'Parmigiano Reggiano DOP 24 mesi', N'KG', 6.5, 21.50, 0, N'4', 139.75),
  (4, 2, 1, N'PASS-POM-700', N'Passata di pomodoro 700 g', N'PZ', 480, 1.25, 0, N'4', 600.00),
  (5, 2, 2, N'POM-PEL-400', N'Pomodori pelati 400 g', N'PZ', 480, 0.85, 0, N'4', 408.00),
  (6, 2, 3, N'OLIO-SEMI-1L', N'Olio di semi di girasole 1 l', N'PZ', 120, 2.50, 0, N'4', 300.00),
  (7, 3, 1, N'RISO-CARN-1KG', N'Riso Carnaroli sottovuoto 1 kg', N'PZ', 30, 3.80, 0, N'4', 114.00),
  (8, 3, 2, N'GRANA-PAD-KG', N'Grana Padano DOP 16 mesi', N'KG', 8.2, 15.90, 0, N'4', 130.38),
  (9, 3, 3, N'VINO-VALP-075', N'Valpolicella Classico DOC 0,75 l', N'PZ', 36, 7.90, 0, N'22', 284.40),
  (10, 4, 1, N'FAR-00-1KG', N'Farina di grano tenero tipo 00, 1 kg', N'PZ', 150, 0.95, 0, N'4', 142.50),
  (11, 4, 2, N'MOZZ-BUF-250', N'Mozzarella di bufala campana DOP 250 g', N'PZ', 80, 3.40, 0, N'4', 272.00),
  (12, 4, 3, N'OLIO-EVO-1L', N'Olio extravergine d''oliva 100% italiano 1 l', N'PZ', 24, 10.90, 0, N'4', 261.60),
  (13, 5, 1, N'CAFFE-GRANI-1KG', N'Caffè in grani miscela bar 1 kg', N'PZ', 20, 17.90, 0, N'22', 358.00),
  (14, 5, 2, N'ZUCCH-1KG', N'Zucchero semolato 1 kg', N'PZ', 50, 1.45, 0, N'10', 72.50),
  (15, 5, 3, N'BISC-FROLL-700', N'Biscotti frollini al burro 700 g', N'PZ', 24, 3.50, 0, N'10', 84.00),
  (16, 6, 1, N'PROS-CRUDO-KG', N'Prosciutto crudo di Parma DOP 18 mesi', N'KG', 7.4, 24.00, 0, N'10', 177.60),
  (17, 6, 2, N'SALAME-MIL-KG', N'Salame Milano', N'KG', 5.1, 13.20, 0, N'10', 67.32),
  (18, 6, 3, N'PROS-COTTO-KG', N'Prosciutto cotto alta qualità', N'KG', 6.8, 14.50, 0, N'10', 98.60),
  (19, 7, 1, N'CAFFE-MOKA-250', N'Caffè macinato per moka 250 g', N'PZ', 240, 4.60, 0, N'22', 1104.00),
  (20, 7, 2, N'ACETO-BALS-250', N'Aceto balsamico di Modena IGP 250 ml', N'PZ', 60, 3.90, 0, N'22', 234.00),
  (21, 7, 3, N'TONNO-OLIO-3X80', N'Tonno all''olio d''oliva 3 x 80 g', N'CF', 96, 4.20, 0, N'10', 403.20),
  (22, 8, 1, N'VINO-AMAR-075', N'Amarone della Valpolicella DOCG 0,75 l', N'PZ', 12, 32.00, 0, N'22', 384.00),
  (23, 8, 2, N'PROSEC-075', N'Prosecco Superiore DOCG extra dry 0,75 l', N'PZ', 36, 8.50, 0, N'22', 306.00),
  (24, 8, 3, N'GORG-DOLCE-KG', N'Gorgonzola dolce DOP', N'KG', 3.6, 11.80, 0, N'4', 42.48),
  (25, 9, 1, N'PAND-1KG', N'Pandoro classico 1 kg', N'PZ', 120, 8.90, 0, N'10', 1068.00),
  (26, 9, 2, N'PANET-1KG', N'Panettone tradizionale milanese 1 kg', N'PZ', 120, 9.90, 0, N'10', 1188.00),
  (27, 9, 3, N'CESTO-NAT-M', N'Cesto natalizio "Tradizione" medio', N'PZ', 15, 39.00, 0, N'10', 585.00),
  (28, 10, 1, N'PAS-TAGL-250', N'Tagliatelle all''uovo, 250 g', N'PZ', 60, 1.90, 0, N'4', 114.00),
  (29, 10, 2, N'RISO-ARB-1KG', N'Riso Arborio 1 kg', N'PZ', 40, 2.80, 0, N'4', 112.00),
  (30, 10, 3, N'ACQ-NAT-15X6', N'Acqua minerale naturale 1,5 l x 6', N'CF', 50, 2.10, 0, N'22', 105.00),
  (31, 11, 1, N'PANET-1KG', N'Panettone tradizionale milanese 1 kg', N'PZ', 24, 9.90, 0, N'10', 237.60),
  (32, 11, 2, N'PROSEC-075', N'Prosecco Superiore DOCG extra dry 0,75 l', N'PZ', 24, 8.50, 0, N'22', 204.00)
GO

-- Other document archives.

INSERT INTO T_DDT (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'DDT', N'1', '$(YEAR)0218', N'C', N'C0004', N'Supermercati Esposito S.p.A.', NULL, N'01', 1308.00, 52.32, 1360.32, NULL),
  (2, N'DDT', N'2', '$(YEAR)1129', N'C', N'C0004', N'Supermercati Esposito S.p.A.', NULL, N'01', 2841.00, 284.10, 3125.10, NULL),
  (3, N'DDT', N'3', '$(YEAR)1221', N'C', N'C0006', N'Bar Pasticceria Romano S.a.s.', NULL, N'01', 441.60, 68.64, 510.24, NULL)
GO

INSERT INTO C_DDT (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (33, 1, 1, N'PASS-POM-700', N'Passata di pomodoro 700 g', N'PZ', 480, 1.25, 0, N'4', 600.00),
  (34, 1, 2, N'POM-PEL-400', N'Pomodori pelati 400 g', N'PZ', 480, 0.85, 0, N'4', 408.00),
  (35, 1, 3, N'OLIO-SEMI-1L', N'Olio di semi di girasole 1 l', N'PZ', 120, 2.50, 0, N'4', 300.00),
  (36, 2, 1, N'PAND-1KG', N'Pandoro classico 1 kg', N'PZ', 120, 8.90, 0, N'10', 1068.00),
  (37, 2, 2, N'PANET-1KG', N'Panettone tradizionale milanese 1 kg', N'PZ', 120, 9.90, 0, N'10', 1188.00),
  (38, 2, 3, N'CESTO-NAT-M', N'Cesto natalizio "Tradizione" medio', N'PZ', 15, 39.00, 0, N'10', 585.00),
  (39, 3, 1, N'PANET-1KG', N'Panettone tradizionale milanese 1 kg', N'PZ', 24, 9.90, 0, N'10', 237.60),
  (40, 3, 2, N'PROSEC-075', N'Prosecco Superiore DOCG extra dry 0,75 l', N'PZ', 24, 8.50, 0, N'22', 204.00)
GO

INSERT INTO T_ORDINE_CLIENTE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'OC', N'1', '$(YEAR)1223', N'C', N'C0001', N'Ristorante Da Mario S.r.l.', NULL, N'01', 491.00, 19.64, 510.64, NULL)
GO

INSERT INTO C_ORDINE_CLIENTE (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (41, 1, 1, N'OLIO-EVO-5L', N'Olio extravergine d''oliva latta 5 l', N'PZ', 6, 46.00, 0, N'4', 276.00),
  (42, 1, 2, N'PARM-24M-KG', N'Parmigiano Reggiano DOP 24 mesi', N'KG', 10, 21.50, 0, N'4', 215.00)
GO

INSERT INTO T_PREVENTIVI (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'PRV', N'1', '$(YEAR)1002', N'C', N'C0004', N'Supermercati Esposito S.p.A.', NULL, N'01', 5400.00, 1188.00, 6588.00, NULL),
  (2, N'PRV', N'2', '$(YEAR)1201', N'C', N'C0005', N'Pizzeria Bella Napoli', NULL, N'01', 860.00, 189.20, 1049.20, NULL)
GO

INSERT INTO T_NOTE_CREDITO (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'NC', N'1', '$(YEAR)1204', N'C', N'C0004', N'Supermercati Esposito S.p.A.', NULL, N'01', 39.00, 3.90, 42.90, NULL)
GO

INSERT INTO C_NOTE_CREDITO (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (43, 1, 1, N'CESTO-NAT-M', N'Cesto natalizio "Tradizione" medio', N'PZ', 1, 39.00, 0, N'10', 39.00)
GO


INSERT INTO MOV_TRASP (Progr_Mov_Trasp, Data_Trasporto, CodVettore, TipoDoc, NumDoc, Colli, Peso,
                       Porto) VALUES
  (1, '$(YEAR)0218', N'V010', N'DDT', N'1', 12, 910.0, N'FRANCO'),
  (2, '$(YEAR)1129', N'V010', N'DDT', N'2', 18, 402.5, N'FRANCO'),
  (3, '$(YEAR)1221', N'V011', N'DDT', N'3', 2, 34.0, N'ASSEGNATO')
GO

INSERT INTO CONTATORI (Progr_Fatture, Progr_ddt, Progr_OrdFor, Progr_Carico_Merce,
                       Progr_Preventivo, Progr_Bolla, Progr_1, Progr_3, Codice_Libero,
                       Contatore_Corpo_Documenti, Progr_Mov_Cont, Progr_Mov_Provv,
                       Progr_Mov_Trasp, Progr_Mov_Iva) VALUES
  (11, 3, 0, 6, 2, 0, 1, 1, 6, 43, 30, 7, 3, 18)
GO
-- Progr_Mov_Mag is the number the next stock movement takes.
UPDATE CONTATORI SET Progr_Mov_Mag = (SELECT MAX(Progr_Mov_Mag) + 1 FROM MOV_MAG)
GO
