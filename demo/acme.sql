-- ACME: hardware and plumbing wholesale, Milan. Two active companies in slots 1 and 2,
-- a dormant one in slot 3, slots 4 and 5 unused. Loaded after schema.sql into a database
-- of the year $(YEAR); $(PREV_YEAR) and $(NEXT_YEAR) are the years around it.

INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Ragione_Sociale2, Partita_Iva, Codice_Fiscale,
                     Indirizzo, CAP, Citta, Provincia, Attivata) VALUES
  (N'Azienda_1', N'ACME Ferramenta S.r.l.', N'Ingrosso ferramenta e utensileria', N'04218730963',
   N'04218730963', N'Via Lombardia 12', N'20121', N'Milano', N'MI', 1),
  (N'Azienda_2', N'ACME Termoidraulica S.r.l.', NULL, N'03877120168', N'03877120168',
   N'Via dell''Industria 4', N'24040', N'Ciserano', N'BG', 1),
  (N'Azienda_3', N'ACME Servizi S.n.c. di Ferri & C.', N'In liquidazione', N'02950410155',
   N'02950410155', N'Corso Buenos Aires 77', N'20124', N'Milano', N'MI', 0),
  (N'Azienda_4', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0),
  (N'Azienda_5', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0)
GO

INSERT INTO CAUSALI (Codice_Causale, Descrizione_Causale, Tipo_Causale,
                     Nome_Tabella_Archiviazione_dati_documento, Segno_Magazzino,
                     Attivazione_causale) VALUES
  (N'FT', N'Fattura di vendita', N'VENDITA', N'FATTURE', N'-', 1),
  (N'NC', N'Nota di credito a cliente', N'VENDITA', N'NOTE_CREDITO', N'+', 0),
  (N'DDT', N'Documento di trasporto', N'VENDITA', N'DDT', N'-', 1),
  (N'OC', N'Ordine cliente', N'ORDINE', N'ORDINE_CLIENTE', NULL, 1),
  (N'OF', N'Ordine a fornitore', N'ORDINE', N'ORDINI_FORNITORE', NULL, 1),
  (N'PRV', N'Preventivo / offerta', N'OFFERTA', N'PREVENTIVI', NULL, 1),
  (N'DB', N'Distinta base kit', N'PRODUZIONE', N'DISTINTA_BASE', NULL, 1),
  (N'INV', N'Rettifica inventariale', N'MAGAZZINO', NULL, N'+', 1),
  (N'CM', N'Carico merce da fornitore', N'ACQUISTO', N'CARICO_MERCE', N'+', 0),
  (N'LIS', N'Aggiornamento listino automatico', N'LISTINO', N'LISTINO_AUTO_1', NULL, 0)
GO

INSERT INTO ANAG_ART (CodArt, DescrArt, UM, CodFamiglia, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1, ScortaMinima, ArticoloBloccato) VALUES
  (N'VIT-TE-M6X20', N'Vite testa esagonale M6x20 zincata 8.8', N'PZ', N'VIT', N'22', 0.04, 0.042, 0.0433, 0.12, 500, 0),
  (N'VIT-TE-M8X30', N'Vite testa esagonale M8x30 zincata 8.8', N'PZ', N'VIT', N'22', 0.08, 0.083, 0.0855, 0.22, 500, 0),
  (N'VIT-TC-M5X16', N'Vite testa cilindrica M5x16 inox A2', N'PZ', N'VIT', N'22', 0.06, 0.058, 0.0597, 0.18, 300, 0),
  (N'DAD-M8', N'Dado esagonale M8 zincato', N'PZ', N'VIT', N'22', 0.02, 0.021, 0.0216, 0.07, 1000, 0),
  (N'ROND-8X24', N'Rondella piana 8x24 zincata', N'PZ', N'VIT', N'22', 0.015, 0.016, 0.0165, 0.05, 1000, 0),
  (N'TAS-NYL-8', N'Tassello in nylon Ø 8 mm', N'PZ', N'FIS', N'22', 0.03, 0.031, 0.0319, 0.1, 500, 0),
  (N'TAS-CHIM-300', N'Ancorante chimico vinilestere 300 ml', N'PZ', N'FIS', N'22', 7.9, 8.05, 8.2915, 15.9, 10, 0),
  (N'SIL-ACE-280', N'Silicone acetico trasparente 280 ml', N'PZ', N'CHI', N'22', 2.1, 2.18, 2.2454, 4.5, 24, 0),
  (N'SCH-PU-750', N'Schiuma poliuretanica da pistola 750 ml', N'PZ', N'CHI', N'22', 4.8, 4.95, 5.0985, 9.9, 12, 0),
  (N'NAS-PTFE-12', N'Nastro in PTFE 12 mm x 12 m', N'PZ', N'IDR', N'22', 0.35, 0.36, 0.3708, 1.2, 50, 0),
  (N'CHI-PAP-10', N'Chiave a pappagallo 10"', N'PZ', N'UTE', N'22', 9.5, 9.7, 9.9910, 18.5, 5, 0),
  (N'CHI-COMB-13', N'Chiave combinata 13 mm cromo-vanadio', N'PZ', N'UTE', N'22', 3.2, 3.25, 3.3475, 6.9, 10, 0),
  (N'CAC-PH2', N'Cacciavite a croce PH2 x 100 mm', N'PZ', N'UTE', N'22', 2.4, 2.45, 2.5235, 4.9, 10, 0),
  (N'MART-500', N'Martello da carpentiere 500 g manico in fibra', N'PZ', N'UTE', N'22', 8.7, 8.9, 9.1670, 16.5, 5, 0),
  (N'FLESS-5M', N'Flessometro 5 m x 19 mm', N'PZ', N'UTE', N'22', 3.6, 3.7, 3.8110, 7.5, 10, 0),
  (N'PUN-HSS-6', N'Punta HSS per metallo Ø 6 mm', N'PZ', N'UTE', N'22', 0.9, 0.92, 0.9476, 2.2, 20, 0),
  (N'DIS-INOX-115', N'Disco da taglio inox 115 x 1 mm', N'PZ', N'UTE', N'22', 0.85, 0.88, 0.9064, 2.1, 50, 0),
  (N'GUA-NIT-L', N'Guanti in nitrile taglia L (conf. 100 pz)', N'CF', N'ANT', N'22', 6.2, 6.35, 6.5405, 11.9, 10, 0),
  (N'OCC-PROT', N'Occhiali di protezione EN 166 lente chiara', N'PZ', N'ANT', N'22', 2.9, 2.95, 3.0385, 5.9, 10, 0),
  (N'SCA-ALU-5', N'Scala in alluminio 5 gradini', N'PZ', N'UTE', N'22', 38.0, 39.1, 40.2730, 69.0, 2, 0),
  (N'TUB-ZN-1/2', N'Tubo zincato 1/2" (barra 6 m)', N'MT', N'IDR', N'22', 3.1, 3.22, 3.3166, 5.8, 60, 0),
  (N'TUB-ZN-3/4', N'Tubo zincato 3/4" (barra 6 m)', N'MT', N'IDR', N'22', 4.05, 4.12, 4.2436, 7.4, 60, 0),
  (N'RAC-GOM-1/2''', N'Raccordo a gomito F/F 1/2" in ghisa zincata', N'PZ', N'IDR', N'22', 0.95, 0.98, 1.0094, 2.3, 50, 0),
  (N'VAL-SF-1/2', N'Valvola a sfera 1/2" leva rossa', N'PZ', N'IDR', N'22', 4.2, 4.31, 4.4393, 8.9, 20, 0),
  (N'VAL-SF-3/4', N'Valvola a sfera 3/4" farfalla rossa', N'PZ', N'IDR', N'22', 5.6, 5.72, 5.8916, 11.5, 20, 0),
  (N'TUB-MS-16', N'Tubo multistrato 16x2 (rotolo 100 m)', N'MT', N'IDR', N'22', 0.95, 0.99, 1.0197, 1.9, 200, 0),
  (N'RAC-MS-16', N'Raccordo a pressare per multistrato 16 mm', N'PZ', N'IDR', N'22', 2.7, 2.76, 2.8428, 5.4, 30, 0),
  (N'RUB-PG-1/2', N'Rubinetto portagomma 1/2" in ottone', N'PZ', N'IDR', N'22', 3.9, 3.98, 4.0994, 7.9, 10, 0),
  (N'MISC-LAV', N'Miscelatore monocomando per lavabo, cromato', N'PZ', N'SAN', N'22', 29.0, 29.8, 30.6940, 54.0, 3, 0),
  (N'FLEX-30', N'Flessibile inox per acqua 30 cm F/F 3/8"', N'PZ', N'SAN', N'22', 1.8, 1.85, 1.9055, 3.9, 20, 0),
  (N'TUB-PVC-40', N'Tubo in PVC per scarico Ø 40 (barra 2 m)', N'PZ', N'SCA', N'22', 2.3, 2.38, 2.4514, 4.6, 20, 0),
  (N'CUR-PVC-40', N'Curva in PVC 87° Ø 40', N'PZ', N'SCA', N'22', 0.6, 0.62, 0.6386, 1.4, 40, 0),
  (N'COL-PVC-125', N'Colla per PVC rigido 125 ml', N'PZ', N'SCA', N'22', 3.4, 3.46, 3.5638, 6.5, 10, 0),
  (N'RAME-14', N'Tubo in rame ricotto Ø 14 (rotolo 50 m)', N'MT', N'IDR', N'22', 5.9, 6.18, 6.3654, 9.8, 100, 0),
  (N'VERN-ANT-750', N'Vernice antiruggine grigia 0,75 l', N'PZ', N'VER', N'22', 6.8, 6.95, 7.1585, 12.9, 6, 0),
  (N'PENN-50', N'Pennello piatto 50 mm setola naturale', N'PZ', N'VER', N'22', 1.7, 1.74, 1.7922, 3.5, 12, 0),
  (N'LED-E27-9W', N'Lampadina LED E27 9 W luce calda', N'PZ', N'ELE', N'22', 1.9, 1.96, 2.0188, 4.2, 20, 0),
  (N'CAV-FROR-3G15', N'Cavo FROR 3G1,5 mm² (matassa 100 m)', N'MT', N'ELE', N'22', 0.62, 0.65, 0.6695, 1.3, 200, 0),
  (N'PRE-SCHUKO', N'Presa Schuko 16 A bianca da incasso', N'PZ', N'ELE', N'22', 2.6, 2.66, 2.7398, 5.5, 10, 0),
  (N'NAS-ISO-19', N'Nastro isolante 19 mm x 25 m nero', N'PZ', N'ELE', N'22', 0.55, 0.57, 0.5871, 1.5, 50, 0),
  (N'LUC-OTT-40', N'Lucchetto in ottone 40 mm con 3 chiavi', N'PZ', N'SIC', N'22', 5.4, 5.52, 5.6856, 10.9, 5, 0),
  (N'KIT-INST-SAN', N'Kit d''installazione per vaso e bidet', N'PZ', N'SAN', N'22', 4.1, 4.18, 4.3054, 8.5, 5, 0),
  (N'LIV-ALU-60', N'Livella in alluminio 60 cm, bolle a 0° e 45°', N'PZ', N'UTE', N'22', 7.2, 7.31, 7.5293, 13.9, 4, 0),
  (N'CAT-ZN-6', N'Catena zincata maglia corta 6 mm', N'MT', N'SIC', N'22', 2.2, 2.27, 2.3381, 4.4, 25, 0),
  (N'PAL-EURO', N'Pallet EPAL 1200x800 (vuoto a rendere)', N'PZ', N'IMB', N'22', 9.0, 9.0, 9.2700, 0.0, 0, 0),
  (N'ASS-VITI-LEGNO', N'Assortimento viti per legno (fuori produzione)', N'CF', N'VIT', N'22', 7.5, 7.5, 7.7250, 14.0, 0, -1),
  (N'TORCIA-ALO-12V', N'Torcia alogena 12 V (fuori produzione)', N'PZ', N'ELE', N'22', 6.0, 6.0, 6.1800, 11.0, 0, -1)
GO

-- Stock movements. Each block moves a share of the articles, picked by their number;
-- quantities follow the article's minimum stock, so screws move by the hundred and
-- ladders one at a time. Deposits: 01 Milano, 02 Ciserano, 03 showroom, 04 Bergamo,
-- 05 the van; 06 (goods on approval) and 99 (goods in repair) are not stock.
-- Numbers: block k numbers its rows 100 * k + the article's number.

INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT ID_Articolo, '$(YEAR)0101', '18991230 07:58:12', N'01', N'C', N'RIAPERTURA',
       N'RIPORTO DA ESERCIZIO PRECEDENTE', N'F', N'TARVIN', N'RIAPERTURA', N'0', '$(YEAR)0101',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ScortaMinima * 2 + ID_Articolo % 7
FROM ANAG_ART
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 100 + ID_Articolo, '$(YEAR)0101', '18991230 07:58:40', N'02', N'C', N'RIAPERTURA',
       N'RIPORTO DA ESERCIZIO PRECEDENTE', N'F', N'TARVIN', N'RIAPERTURA', N'0', '$(YEAR)0101',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ScortaMinima + ID_Articolo % 4
FROM ANAG_ART
WHERE ID_Articolo % 3 = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 200 + ID_Articolo, '$(YEAR)0314', '18991230 09:12:05', N'01', N'C', N'ACQUISTO',
       N'CARICO DA FORNITORE', N'F', N'F0002', N'DDT', N'B/118', '$(YEAR)0312',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, CostoUltimo,
       ScortaMinima * 3
FROM ANAG_ART
WHERE ID_Articolo % 2 = 1 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 300 + ID_Articolo, '$(YEAR)0522', '18991230 15:31:47', N'01', N'S', N'VENDITA',
       N'VENDITA A CLIENTE', N'C', N'C0003', N'DDT', N'145', '$(YEAR)0522',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1,
       -(ScortaMinima + ID_Articolo % 5)
FROM ANAG_ART
WHERE ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 400 + ID_Articolo, '$(YEAR)0905', '18991230 11:02:00', N'01', N'S', N'TRASFERIMENTO',
       N'TRASFERIMENTO A DEPOSITO 03', NULL, NULL, N'TRASF', N'T/9', '$(YEAR)0905',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       -(ID_Articolo % 6 + 2)
FROM ANAG_ART
WHERE ID_Articolo % 4 = 1 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 500 + ID_Articolo, '$(YEAR)0905', '18991230 11:02:00', N'03', N'C', N'TRASFERIMENTO',
       N'TRASFERIMENTO DA DEPOSITO 01', NULL, NULL, N'TRASF', N'T/9', '$(YEAR)0905',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ID_Articolo % 6 + 2
FROM ANAG_ART
WHERE ID_Articolo % 4 = 1 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 600 + ID_Articolo, '$(YEAR)0618', '18991230 08:45:30', N'04', N'C', N'ACQUISTO',
       N'CARICO DA FORNITORE', N'F', N'F0001', N'DDT', N'2291', '$(YEAR)0617',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, CostoUltimo,
       ScortaMinima + 10
FROM ANAG_ART
WHERE ID_Articolo % 5 = 2 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 700 + ID_Articolo, '$(YEAR)1007', '18991230 07:30:00', N'05', N'C', N'TRASFERIMENTO',
       N'DOTAZIONE AUTOMEZZO', NULL, NULL, N'TRASF', N'T/14', '$(YEAR)1007',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ID_Articolo % 3 + 1
FROM ANAG_ART
WHERE ID_Articolo % 7 = 3 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 800 + ID_Articolo, '$(YEAR)1103', '18991230 10:20:10', N'06', N'C', N'CONTO VISIONE',
       N'MERCE IN CONTO VISIONE', N'C', N'C0006', N'DDT', N'CV/3', '$(YEAR)1103',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0,
       ID_Articolo % 3 + 1
FROM ANAG_ART
WHERE ID_Articolo % 8 = 4 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 900 + ID_Articolo, '$(YEAR)1121', '18991230 14:05:00', N'99', N'C', N'RIPARAZIONE',
       N'RIENTRO MERCE IN RIPARAZIONE', N'C', N'C0007', N'DDT', N'R/2', '$(YEAR)1121',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0, 1
FROM ANAG_ART
WHERE ID_Articolo % 11 = 5
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 1000 + ID_Articolo, '$(YEAR)1219', '18991230 17:48:22', N'01', N'S', N'VENDITA',
       N'VENDITA A CLIENTE', N'C', N'C0001', N'DDT', N'4', '$(YEAR)1218',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, PrezzoVendita1,
       -(ScortaMinima / 2 + ID_Articolo % 4)
FROM ANAG_ART
WHERE ID_Articolo % 3 = 1 AND ArticoloBloccato = 0
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta)
SELECT 1100 + ID_Articolo, '$(YEAR)1231', '18991230 18:30:00', N'02', N'S', N'INVENTARIO',
       N'RETTIFICA INVENTARIALE', NULL, NULL, N'INV', N'1', '$(YEAR)1231',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0, -1
FROM ANAG_ART
WHERE ID_Articolo % 6 = 3
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, TipoMov, DescrMov,
                     TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, CodIva,
                     CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta, Omaggio)
SELECT 1200 + ID_Articolo, '$(YEAR)1215', '18991230 12:00:00', N'01', N'S', N'VENDITA',
       N'OMAGGIO NATALIZIO', N'C', N'C0005', N'DDT', N'3', '$(YEAR)1127',
       CodArt, CodIva, CostoStandard, CostoMedio, CostoUltimo, 0, -1, 1
FROM ANAG_ART
WHERE ID_Articolo % 13 = 0
GO

-- The stored stock agrees with the movements, as the product keeps it.
UPDATE ANAG_ART SET
  Giacenza1 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'01'), 0),
  Giacenza2 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'02'), 0),
  Giacenza3 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'03'), 0),
  Giacenza4 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'04'), 0),
  Giacenza5 = ISNULL((SELECT SUM(Qta) FROM MOV_MAG
                      WHERE MOV_MAG.CodArt = ANAG_ART.CodArt AND MOV_MAG.DEP = N'05'), 0),
  DataInserimento = '$(PREV_YEAR)0915'
GO

-- Accounting: invoices, their payments, the VAT registers, agents' commissions, due dates.

INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Descrizione_Operazione, Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor, CodAgente, ID_Generico, Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, Dep, Giorni_Scadenza, ID_PArtita, Stato_Partita, UltimoAggiornamento, [User]) VALUES
  (1, N'$(YEAR)*C*C0001*FT*1', '$(YEAR)0118', N'FATTURA N. 1 DEL 18/01/$(YEAR) - EDIL ROSSI S.R.L.', N'FATTURA VENDITA', N'FT', N'1', N'C', N'C0001', N'AG01', N'1', N'D', 156.00, 34.32, 190.32, N'01', 60, N'$(YEAR)*C*C0001*FT*1', -1, '$(YEAR)0118 10:15:00', N'LAURA'),
  (2, N'$(YEAR)*C*C0001*BON*1', '$(YEAR)0331', N'INCASSO FT 1 - EDIL ROSSI S.R.L.', N'INCASSO', N'BON', N'1', N'C', N'C0001', NULL, NULL, N'A', 0, 0, 190.32, N'01', NULL, N'$(YEAR)*C*C0001*FT*1', -1, '$(YEAR)0331 16:40:00', N'MARCO'),
  (3, N'$(YEAR)*C*C0002*FT*2', '$(YEAR)0207', N'FATTURA N. 2 DEL 07/02/$(YEAR) - IDRAULICA BIANCHI DI BIANCHI MARCO', N'FATTURA VENDITA', N'FT', N'2', N'C', N'C0002', N'AG02', N'2', N'D', 685.00, 150.70, 835.70, N'01', 30, N'$(YEAR)*C*C0002*FT*2', -1, '$(YEAR)0207 10:15:00', N'LAURA'),
  (4, N'$(YEAR)*C*C0002*BON*2', '$(YEAR)0331', N'INCASSO FT 2 - IDRAULICA BIANCHI DI BIANCHI MARCO', N'INCASSO', N'BON', N'2', N'C', N'C0002', NULL, NULL, N'A', 0, 0, 835.70, N'01', NULL, N'$(YEAR)*C*C0002*FT*2', -1, '$(YEAR)0331 16:40:00', N'MARCO'),
  (5, N'$(YEAR)*C*C0003*FT*3', '$(YEAR)0226', N'FATTURA N. 3 DEL 26/02/$(YEAR) - IMPRESA COSTRUZIONI COLOMBO S.P.A.', N'FATTURA VENDITA', N'FT', N'3', N'C', N'C0003', N'AG01', N'3', N'D', 553.00, 121.66, 674.66, N'01', 90, N'$(YEAR)*C*C0003*FT*3', -1, '$(YEAR)0226 10:15:00', N'LAURA'),
  (6, N'$(YEAR)*C*C0003*BON*3', '$(YEAR)0531', N'INCASSO FT 3 - IMPRESA COSTRUZIONI COLOMBO S.P.A.', N'INCASSO', N'BON', N'3', N'C', N'C0003', NULL, NULL, N'A', 0, 0, 674.66, N'01', NULL, N'$(YEAR)*C*C0003*FT*3', -1, '$(YEAR)0531 16:40:00', N'MARCO'),
  (7, N'$(YEAR)*C*C0004*FT*4', '$(YEAR)0314', N'FATTURA N. 4 DEL 14/03/$(YEAR) - DELL''ORTO IMPIANTI S.R.L.', N'FATTURA VENDITA', N'FT', N'4', N'C', N'C0004', NULL, N'4', N'D', 452.40, 99.53, 551.93, N'01', 60, N'$(YEAR)*C*C0004*FT*4', -1, '$(YEAR)0314 10:15:00', N'LAURA'),
  (8, N'$(YEAR)*C*C0004*BON*4', '$(YEAR)0531', N'INCASSO FT 4 - DELL''ORTO IMPIANTI S.R.L.', N'INCASSO', N'BON', N'4', N'C', N'C0004', NULL, NULL, N'A', 0, 0, 551.93, N'01', NULL, N'$(YEAR)*C*C0004*FT*4', -1, '$(YEAR)0531 16:40:00', N'MARCO'),
  (9, N'$(YEAR)*C*C0005*FT*5', '$(YEAR)0409', N'FATTURA N. 5 DEL 09/04/$(YEAR) - TERMOTECNICA MARINO S.R.L.', N'FATTURA VENDITA', N'FT', N'5', N'C', N'C0005', N'AG02', N'5', N'D', 1121.20, 246.66, 1367.86, N'01', 30, N'$(YEAR)*C*C0005*FT*5', -1, '$(YEAR)0409 10:15:00', N'LAURA'),
  (10, N'$(YEAR)*C*C0005*BON*5', '$(YEAR)0531', N'INCASSO FT 5 - TERMOTECNICA MARINO S.R.L.', N'INCASSO', N'BON', N'5', N'C', N'C0005', NULL, NULL, N'A', 0, 0, 1367.86, N'01', NULL, N'$(YEAR)*C*C0005*FT*5', -1, '$(YEAR)0531 16:40:00', N'MARCO'),
  (11, N'$(YEAR)*C*C0007*FT*6', '$(YEAR)0522', N'FATTURA N. 6 DEL 22/05/$(YEAR) - BRUNO GIUSEPPE', N'FATTURA VENDITA', N'FT', N'6', N'C', N'C0007', NULL, N'6', N'D', 85.50, 18.81, 104.31, N'01', 0, N'$(YEAR)*C*C0007*FT*6', -1, '$(YEAR)0522 10:15:00', N'LAURA'),
  (12, N'$(YEAR)*C*C0007*BON*6', '$(YEAR)0531', N'INCASSO FT 6 - BRUNO GIUSEPPE', N'INCASSO', N'BON', N'6', N'C', N'C0007', NULL, NULL, N'A', 0, 0, 104.31, N'01', NULL, N'$(YEAR)*C*C0007*FT*6', -1, '$(YEAR)0531 16:40:00', N'MARCO'),
  (13, N'$(YEAR)*C*C0006*FT*7', '$(YEAR)0611', N'FATTURA N. 7 DEL 11/06/$(YEAR) - CONDOMINIO "LE MAGNOLIE"', N'FATTURA VENDITA', N'FT', N'7', N'C', N'C0006', NULL, N'7', N'D', 201.00, 44.22, 245.22, N'01', 30, N'$(YEAR)*C*C0006*FT*7', -1, '$(YEAR)0611 10:15:00', N'LAURA'),
  (14, N'$(YEAR)*C*C0006*BON*7', '$(YEAR)0731', N'INCASSO FT 7 - CONDOMINIO "LE MAGNOLIE"', N'INCASSO', N'BON', N'7', N'C', N'C0006', NULL, NULL, N'A', 0, 0, 245.22, N'01', NULL, N'$(YEAR)*C*C0006*FT*7', -1, '$(YEAR)0731 16:40:00', N'MARCO'),
  (15, N'$(YEAR)*C*C0008*FT*8', '$(YEAR)0703', N'FATTURA N. 8 DEL 03/07/$(YEAR) - GALLO & FIGLI S.N.C.', N'FATTURA VENDITA', N'FT', N'8', N'C', N'C0008', N'AG01', N'8', N'D', 189.80, 41.76, 231.56, N'01', 60, N'$(YEAR)*C*C0008*FT*8', -1, '$(YEAR)0703 10:15:00', N'LAURA'),
  (16, N'$(YEAR)*C*C0008*BON*8', '$(YEAR)0930', N'INCASSO FT 8 - GALLO & FIGLI S.N.C.', N'INCASSO', N'BON', N'8', N'C', N'C0008', NULL, NULL, N'A', 0, 0, 231.56, N'01', NULL, N'$(YEAR)*C*C0008*FT*8', -1, '$(YEAR)0930 16:40:00', N'MARCO'),
  (17, N'$(YEAR)*C*C0001*FT*9', '$(YEAR)0917', N'FATTURA N. 9 DEL 17/09/$(YEAR) - EDIL ROSSI S.R.L.', N'FATTURA VENDITA', N'FT', N'9', N'C', N'C0001', N'AG01', N'9', N'D', 453.60, 99.79, 553.39, N'01', 60, N'$(YEAR)*C*C0001*FT*9', -1, '$(YEAR)0917 10:15:00', N'LAURA'),
  (18, N'$(YEAR)*C*C0001*BON*9', '$(YEAR)1130', N'INCASSO FT 9 - EDIL ROSSI S.R.L.', N'INCASSO', N'BON', N'9', N'C', N'C0001', NULL, NULL, N'A', 0, 0, 553.39, N'01', NULL, N'$(YEAR)*C*C0001*FT*9', -1, '$(YEAR)1130 16:40:00', N'MARCO'),
  (19, N'$(YEAR)*C*C0003*FT*10', '$(YEAR)1008', N'FATTURA N. 10 DEL 08/10/$(YEAR) - IMPRESA COSTRUZIONI COLOMBO S.P.A.', N'FATTURA VENDITA', N'FT', N'10', N'C', N'C0003', N'AG01', N'10', N'D', 343.80, 75.64, 419.44, N'01', 90, N'$(YEAR)*C*C0003*FT*10', 0, '$(YEAR)1008 10:15:00', N'LAURA'),
  (20, N'$(YEAR)*C*C0002*FT*11', '$(YEAR)1029', N'FATTURA N. 11 DEL 29/10/$(YEAR) - IDRAULICA BIANCHI DI BIANCHI MARCO', N'FATTURA VENDITA', N'FT', N'11', N'C', N'C0002', N'AG02', N'11', N'D', 286.00, 62.92, 348.92, N'01', 30, N'$(YEAR)*C*C0002*FT*11', -1, '$(YEAR)1029 10:15:00', N'LAURA'),
  (21, N'$(YEAR)*C*C0002*BON*11', '$(YEAR)1130', N'INCASSO FT 11 - IDRAULICA BIANCHI DI BIANCHI MARCO', N'INCASSO', N'BON', N'11', N'C', N'C0002', NULL, NULL, N'A', 0, 0, 348.92, N'01', NULL, N'$(YEAR)*C*C0002*FT*11', -1, '$(YEAR)1130 16:40:00', N'MARCO'),
  (22, N'$(YEAR)*C*C0004*FT*12', '$(YEAR)1115', N'FATTURA N. 12 DEL 15/11/$(YEAR) - DELL''ORTO IMPIANTI S.R.L.', N'FATTURA VENDITA', N'FT', N'12', N'C', N'C0004', NULL, N'12', N'D', 404.40, 88.97, 493.37, N'01', 30, N'$(YEAR)*C*C0004*FT*12', 0, '$(YEAR)1115 10:15:00', N'LAURA'),
  (23, N'$(YEAR)*C*C0005*FT*13', '$(YEAR)1128', N'FATTURA N. 13 DEL 28/11/$(YEAR) - TERMOTECNICA MARINO S.R.L.', N'FATTURA VENDITA', N'FT', N'13', N'C', N'C0005', N'AG02', N'13', N'D', 290.00, 63.80, 353.80, N'01', 60, N'$(YEAR)*C*C0005*FT*13', 0, '$(YEAR)1128 10:15:00', N'LAURA'),
  (24, N'$(YEAR)*C*C0008*FT*14', '$(YEAR)1205', N'FATTURA N. 14 DEL 05/12/$(YEAR) - GALLO & FIGLI S.N.C.', N'FATTURA VENDITA', N'FT', N'14', N'C', N'C0008', N'AG01', N'14', N'D', 253.00, 55.66, 308.66, N'01', 60, N'$(YEAR)*C*C0008*FT*14', 0, '$(YEAR)1205 10:15:00', N'LAURA'),
  (25, N'$(YEAR)*C*C0001*FT*15', '$(YEAR)1219', N'FATTURA N. 15 DEL 19/12/$(YEAR) - EDIL ROSSI S.R.L.', N'FATTURA VENDITA', N'FT', N'15', N'C', N'C0001', N'AG01', N'15', N'D', 254.00, 55.88, 309.88, N'01', 90, N'$(YEAR)*C*C0001*FT*15', 0, '$(YEAR)1219 10:15:00', N'LAURA'),
  (26, N'$(YEAR)*F*F0001*FT*118/A', '$(YEAR)0110', N'FATTURA ACQUISTO N. 118/A - VITERIE LOMBARDE S.P.A. - VITERIA', N'FATTURA ACQUISTO', N'FT', N'118/A', N'F', N'F0001', NULL, NULL, N'A', 1240.00, 272.80, 1512.80, N'01', 60, N'$(YEAR)*F*F0001*FT*118/A', -1, '$(YEAR)0110 09:30:00', N'MARCO'),
  (27, N'$(YEAR)*F*F0001*BON*118/A', '$(YEAR)0331', N'PAGAMENTO FT 118/A - VITERIE LOMBARDE S.P.A.', N'PAGAMENTO', N'BON', N'118/A', N'F', N'F0001', NULL, NULL, N'D', 0, 0, 1512.80, N'01', NULL, N'$(YEAR)*F*F0001*FT*118/A', -1, '$(YEAR)0331 11:05:00', N'MARCO'),
  (28, N'$(YEAR)*F*F0002*FT*2207', '$(YEAR)0203', N'FATTURA ACQUISTO N. 2207 - IDROTERMICA VENETA S.R.L. - RACCORDERIA E TUBI', N'FATTURA ACQUISTO', N'FT', N'2207', N'F', N'F0002', NULL, NULL, N'A', 3185.40, 700.79, 3886.19, N'01', 60, N'$(YEAR)*F*F0002*FT*2207', -1, '$(YEAR)0203 09:30:00', N'MARCO'),
  (29, N'$(YEAR)*F*F0002*BON*2207', '$(YEAR)0430', N'PAGAMENTO FT 2207 - IDROTERMICA VENETA S.R.L.', N'PAGAMENTO', N'BON', N'2207', N'F', N'F0002', NULL, NULL, N'D', 0, 0, 3886.19, N'01', NULL, N'$(YEAR)*F*F0002*FT*2207', -1, '$(YEAR)0430 11:05:00', N'MARCO'),
  (30, N'$(YEAR)*F*F0003*FT*FV-0456', '$(YEAR)0420', N'FATTURA ACQUISTO N. FV-0456 - UTENSILERIA EMILIANA S.R.L. - UTENSILERIA', N'FATTURA ACQUISTO', N'FT', N'FV-0456', N'F', N'F0003', NULL, NULL, N'A', 864.90, 190.28, 1055.18, N'01', 30, N'$(YEAR)*F*F0003*FT*FV-0456', -1, '$(YEAR)0420 09:30:00', N'MARCO'),
  (31, N'$(YEAR)*F*F0003*BON*FV-0456', '$(YEAR)0531', N'PAGAMENTO FT FV-0456 - UTENSILERIA EMILIANA S.R.L.', N'PAGAMENTO', N'BON', N'FV-0456', N'F', N'F0003', NULL, NULL, N'D', 0, 0, 1055.18, N'01', NULL, N'$(YEAR)*F*F0003*FT*FV-0456', -1, '$(YEAR)0531 11:05:00', N'MARCO'),
  (32, N'$(YEAR)*F*F0004*FT*1311', '$(YEAR)0630', N'FATTURA ACQUISTO N. 1311 - ELETTROFORNITURE CONTI S.R.L. - MATERIALE ELETTRICO', N'FATTURA ACQUISTO', N'FT', N'1311', N'F', N'F0004', NULL, NULL, N'A', 1420.75, 312.57, 1733.32, N'01', 60, N'$(YEAR)*F*F0004*FT*1311', -1, '$(YEAR)0630 09:30:00', N'MARCO'),
  (33, N'$(YEAR)*F*F0004*BON*1311', '$(YEAR)0831', N'PAGAMENTO FT 1311 - ELETTROFORNITURE CONTI S.R.L.', N'PAGAMENTO', N'BON', N'1311', N'F', N'F0004', NULL, NULL, N'D', 0, 0, 1733.32, N'01', NULL, N'$(YEAR)*F*F0004*FT*1311', -1, '$(YEAR)0831 11:05:00', N'MARCO'),
  (34, N'$(YEAR)*F*F0005*FT*88', '$(YEAR)0912', N'FATTURA ACQUISTO N. 88 - COLORIFICIO ESPOSITO S.A.S. - VERNICI', N'FATTURA ACQUISTO', N'FT', N'88', N'F', N'F0005', NULL, NULL, N'A', 512.00, 112.64, 624.64, N'01', 30, N'$(YEAR)*F*F0005*FT*88', -1, '$(YEAR)0912 09:30:00', N'MARCO'),
  (35, N'$(YEAR)*F*F0005*BON*88', '$(YEAR)1031', N'PAGAMENTO FT 88 - COLORIFICIO ESPOSITO S.A.S.', N'PAGAMENTO', N'BON', N'88', N'F', N'F0005', NULL, NULL, N'D', 0, 0, 624.64, N'01', NULL, N'$(YEAR)*F*F0005*FT*88', -1, '$(YEAR)1031 11:05:00', N'MARCO'),
  (36, N'$(YEAR)*F*F0002*FT*3391', '$(YEAR)1103', N'FATTURA ACQUISTO N. 3391 - IDROTERMICA VENETA S.R.L. - RACCORDERIA', N'FATTURA ACQUISTO', N'FT', N'3391', N'F', N'F0002', NULL, NULL, N'A', 2760.00, 607.20, 3367.20, N'01', 60, N'$(YEAR)*F*F0002*FT*3391', 0, '$(YEAR)1103 09:30:00', N'MARCO'),
  (37, N'$(YEAR)*F*F0001*FT*702/A', '$(YEAR)1212', N'FATTURA ACQUISTO N. 702/A - VITERIE LOMBARDE S.P.A. - VITERIA E FISSAGGI', N'FATTURA ACQUISTO', N'FT', N'702/A', N'F', N'F0001', NULL, NULL, N'A', 1890.30, 415.87, 2306.17, N'01', 60, N'$(YEAR)*F*F0001*FT*702/A', 0, '$(YEAR)1212 09:30:00', N'MARCO')
GO

INSERT INTO MOV_IVA (Progr_Mov_Iva, ID_Mov_Cont, Registro, Data_Registrazione, Numero_Protocollo, CodIva, Imponibile, Imposta) VALUES
  (1, N'$(YEAR)*C*C0001*FT*1', N'V', '$(YEAR)0118', 1, N'22', 156.00, 34.32),
  (2, N'$(YEAR)*C*C0002*FT*2', N'V', '$(YEAR)0207', 2, N'22', 685.00, 150.70),
  (3, N'$(YEAR)*C*C0003*FT*3', N'V', '$(YEAR)0226', 3, N'22', 553.00, 121.66),
  (4, N'$(YEAR)*C*C0004*FT*4', N'V', '$(YEAR)0314', 4, N'22', 452.40, 99.53),
  (5, N'$(YEAR)*C*C0005*FT*5', N'V', '$(YEAR)0409', 5, N'22', 1121.20, 246.66),
  (6, N'$(YEAR)*C*C0007*FT*6', N'V', '$(YEAR)0522', 6, N'22', 85.50, 18.81),
  (7, N'$(YEAR)*C*C0006*FT*7', N'V', '$(YEAR)0611', 7, N'22', 201.00, 44.22),
  (8, N'$(YEAR)*C*C0008*FT*8', N'V', '$(YEAR)0703', 8, N'22', 189.80, 41.76),
  (9, N'$(YEAR)*C*C0001*FT*9', N'V', '$(YEAR)0917', 9, N'22', 453.60, 99.79),
  (10, N'$(YEAR)*C*C0003*FT*10', N'V', '$(YEAR)1008', 10, N'22', 343.80, 75.64),
  (11, N'$(YEAR)*C*C0002*FT*11', N'V', '$(YEAR)1029', 11, N'22', 286.00, 62.92),
  (12, N'$(YEAR)*C*C0004*FT*12', N'V', '$(YEAR)1115', 12, N'22', 404.40, 88.97),
  (13, N'$(YEAR)*C*C0005*FT*13', N'V', '$(YEAR)1128', 13, N'22', 290.00, 63.80),
  (14, N'$(YEAR)*C*C0008*FT*14', N'V', '$(YEAR)1205', 14, N'22', 253.00, 55.66),
  (15, N'$(YEAR)*C*C0001*FT*15', N'V', '$(YEAR)1219', 15, N'22', 254.00, 55.88),
  (16, N'$(YEAR)*F*F0001*FT*118/A', N'A', '$(YEAR)0110', 16, N'22', 1240.00, 272.80),
  (17, N'$(YEAR)*F*F0002*FT*2207', N'A', '$(YEAR)0203', 17, N'22', 3185.40, 700.79),
  (18, N'$(YEAR)*F*F0003*FT*FV-0456', N'A', '$(YEAR)0420', 18, N'22', 864.90, 190.28),
  (19, N'$(YEAR)*F*F0004*FT*1311', N'A', '$(YEAR)0630', 19, N'22', 1420.75, 312.57),
  (20, N'$(YEAR)*F*F0005*FT*88', N'A', '$(YEAR)0912', 20, N'22', 512.00, 112.64),
  (21, N'$(YEAR)*F*F0002*FT*3391', N'A', '$(YEAR)1103', 21, N'22', 2760.00, 607.20),
  (22, N'$(YEAR)*F*F0001*FT*702/A', N'A', '$(YEAR)1212', 22, N'22', 1890.30, 415.87)
GO

INSERT INTO MOV_PROVV (Progr_Mov_Provv, ID_Mov_Cont, CodAgente, Data_Mov, Imponibile, Percentuale, Provvigione, Liquidata) VALUES
  (1, N'$(YEAR)*C*C0001*FT*1', N'AG01', '$(YEAR)0118', 156.00, 5.00, 7.80, -1),
  (2, N'$(YEAR)*C*C0002*FT*2', N'AG02', '$(YEAR)0207', 685.00, 3.50, 23.98, -1),
  (3, N'$(YEAR)*C*C0003*FT*3', N'AG01', '$(YEAR)0226', 553.00, 5.00, 27.65, -1),
  (4, N'$(YEAR)*C*C0005*FT*5', N'AG02', '$(YEAR)0409', 1121.20, 3.50, 39.24, -1),
  (5, N'$(YEAR)*C*C0008*FT*8', N'AG01', '$(YEAR)0703', 189.80, 5.00, 9.49, -1),
  (6, N'$(YEAR)*C*C0001*FT*9', N'AG01', '$(YEAR)0917', 453.60, 5.00, 22.68, -1),
  (7, N'$(YEAR)*C*C0003*FT*10', N'AG01', '$(YEAR)1008', 343.80, 5.00, 17.19, 0),
  (8, N'$(YEAR)*C*C0002*FT*11', N'AG02', '$(YEAR)1029', 286.00, 3.50, 10.01, -1),
  (9, N'$(YEAR)*C*C0005*FT*13', N'AG02', '$(YEAR)1128', 290.00, 3.50, 10.15, 0),
  (10, N'$(YEAR)*C*C0008*FT*14', N'AG01', '$(YEAR)1205', 253.00, 5.00, 12.65, 0),
  (11, N'$(YEAR)*C*C0001*FT*15', N'AG01', '$(YEAR)1219', 254.00, 5.00, 12.70, 0)
GO

INSERT INTO SCADENZIARIO (scadenza, TipoCliFor, CodCliFor, ID_PArtita, Tipo_Documento, Numero_Documento, Modalita_Pagamento, Importo, Pagata) VALUES
  ('$(YEAR)0331', N'C', N'C0001', N'$(YEAR)*C*C0001*FT*1', N'FT', N'1', N'RI.BA. 60 GG FM', 190.32, -1),
  ('$(YEAR)0331', N'C', N'C0002', N'$(YEAR)*C*C0002*FT*2', N'FT', N'2', N'RI.BA. 30 GG FM', 835.70, -1),
  ('$(YEAR)0531', N'C', N'C0003', N'$(YEAR)*C*C0003*FT*3', N'FT', N'3', N'BONIFICO 90 GG FM', 674.66, -1),
  ('$(YEAR)0531', N'C', N'C0004', N'$(YEAR)*C*C0004*FT*4', N'FT', N'4', N'RI.BA. 60 GG FM', 551.93, -1),
  ('$(YEAR)0531', N'C', N'C0005', N'$(YEAR)*C*C0005*FT*5', N'FT', N'5', N'BONIFICO 30 GG FM', 1367.86, -1),
  ('$(YEAR)0531', N'C', N'C0007', N'$(YEAR)*C*C0007*FT*6', N'FT', N'6', N'RIMESSA DIRETTA', 104.31, -1),
  ('$(YEAR)0731', N'C', N'C0006', N'$(YEAR)*C*C0006*FT*7', N'FT', N'7', N'BONIFICO 30 GG FM', 245.22, -1),
  ('$(YEAR)0930', N'C', N'C0008', N'$(YEAR)*C*C0008*FT*8', N'FT', N'8', N'RI.BA. 60 GG FM', 231.56, -1),
  ('$(YEAR)1130', N'C', N'C0001', N'$(YEAR)*C*C0001*FT*9', N'FT', N'9', N'RI.BA. 60 GG FM', 553.39, -1),
  ('$(NEXT_YEAR)0131', N'C', N'C0003', N'$(YEAR)*C*C0003*FT*10', N'FT', N'10', N'BONIFICO 90 GG FM', 419.44, 0),
  ('$(YEAR)1130', N'C', N'C0002', N'$(YEAR)*C*C0002*FT*11', N'FT', N'11', N'RI.BA. 30 GG FM', 348.92, -1),
  ('$(YEAR)1231', N'C', N'C0004', N'$(YEAR)*C*C0004*FT*12', N'FT', N'12', N'RI.BA. 60 GG FM', 493.37, 0),
  ('$(NEXT_YEAR)0131', N'C', N'C0005', N'$(YEAR)*C*C0005*FT*13', N'FT', N'13', N'BONIFICO 30 GG FM', 353.80, 0),
  ('$(NEXT_YEAR)0228', N'C', N'C0008', N'$(YEAR)*C*C0008*FT*14', N'FT', N'14', N'RI.BA. 60 GG FM', 308.66, 0),
  ('$(NEXT_YEAR)0331', N'C', N'C0001', N'$(YEAR)*C*C0001*FT*15', N'FT', N'15', N'RI.BA. 60 GG FM', 309.88, 0),
  ('$(YEAR)0331', N'F', N'F0001', N'$(YEAR)*F*F0001*FT*118/A', N'FT', N'118/A', N'BONIFICO', 1512.80, -1),
  ('$(YEAR)0430', N'F', N'F0002', N'$(YEAR)*F*F0002*FT*2207', N'FT', N'2207', N'BONIFICO', 3886.19, -1),
  ('$(YEAR)0531', N'F', N'F0003', N'$(YEAR)*F*F0003*FT*FV-0456', N'FT', N'FV-0456', N'BONIFICO', 1055.18, -1),
  ('$(YEAR)0831', N'F', N'F0004', N'$(YEAR)*F*F0004*FT*1311', N'FT', N'1311', N'BONIFICO', 1733.32, -1),
  ('$(YEAR)1031', N'F', N'F0005', N'$(YEAR)*F*F0005*FT*88', N'FT', N'88', N'BONIFICO', 624.64, -1),
  ('$(NEXT_YEAR)0131', N'F', N'F0002', N'$(YEAR)*F*F0002*FT*3391', N'FT', N'3391', N'BONIFICO', 3367.20, 0),
  ('$(NEXT_YEAR)0228', N'F', N'F0001', N'$(YEAR)*F*F0001*FT*702/A', N'FT', N'702/A', N'BONIFICO', 2306.17, 0)
GO

INSERT INTO T_FATTURE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'FT', N'1', '$(YEAR)0118', N'C', N'C0001', N'Edil Rossi S.r.l.', N'AG01', N'01', 156.00, 34.32, 190.32, NULL),
  (2, N'FT', N'2', '$(YEAR)0207', N'C', N'C0002', N'Idraulica Bianchi di Bianchi Marco', N'AG02', N'01', 685.00, 150.70, 835.70, NULL),
  (3, N'FT', N'3', '$(YEAR)0226', N'C', N'C0003', N'Impresa Costruzioni Colombo S.p.A.', N'AG01', N'01', 553.00, 121.66, 674.66, NULL),
  (4, N'FT', N'4', '$(YEAR)0314', N'C', N'C0004', N'Dell''Orto Impianti S.r.l.', NULL, N'01', 452.40, 99.53, 551.93, NULL),
  (5, N'FT', N'5', '$(YEAR)0409', N'C', N'C0005', N'Termotecnica Marino S.r.l.', N'AG02', N'01', 1121.20, 246.66, 1367.86, NULL),
  (6, N'FT', N'6', '$(YEAR)0522', N'C', N'C0007', N'Bruno Giuseppe', NULL, N'01', 85.50, 18.81, 104.31, NULL),
  (7, N'FT', N'7', '$(YEAR)0611', N'C', N'C0006', N'Condominio "Le Magnolie"', NULL, N'01', 201.00, 44.22, 245.22, NULL),
  (8, N'FT', N'8', '$(YEAR)0703', N'C', N'C0008', N'Gallo & Figli S.n.c.', N'AG01', N'01', 189.80, 41.76, 231.56, NULL),
  (9, N'FT', N'9', '$(YEAR)0917', N'C', N'C0001', N'Edil Rossi S.r.l.', N'AG01', N'01', 453.60, 99.79, 553.39, NULL),
  (10, N'FT', N'10', '$(YEAR)1008', N'C', N'C0003', N'Impresa Costruzioni Colombo S.p.A.', N'AG01', N'01', 343.80, 75.64, 419.44, NULL),
  (11, N'FT', N'11', '$(YEAR)1029', N'C', N'C0002', N'Idraulica Bianchi di Bianchi Marco', N'AG02', N'01', 286.00, 62.92, 348.92, NULL),
  (12, N'FT', N'12', '$(YEAR)1115', N'C', N'C0004', N'Dell''Orto Impianti S.r.l.', NULL, N'01', 404.40, 88.97, 493.37, NULL),
  (13, N'FT', N'13', '$(YEAR)1128', N'C', N'C0005', N'Termotecnica Marino S.r.l.', N'AG02', N'01', 290.00, 63.80, 353.80, NULL),
  (14, N'FT', N'14', '$(YEAR)1205', N'C', N'C0008', N'Gallo & Figli S.n.c.', N'AG01', N'01', 253.00, 55.66, 308.66, NULL),
  (15, N'FT', N'15', '$(YEAR)1219', N'C', N'C0001', N'Edil Rossi S.r.l.', N'AG01', N'01', 254.00, 55.88, 309.88, NULL)
GO

INSERT INTO C_FATTURE (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (1, 1, 1, N'VIT-TE-M8X30', N'Vite testa esagonale M8x30 zincata 8.8', N'PZ', 400, 0.22, 0, N'22', 88.00),
  (2, 1, 2, N'DAD-M8', N'Dado esagonale M8 zincato', N'PZ', 400, 0.07, 0, N'22', 28.00),
  (3, 1, 3, N'ROND-8X24', N'Rondella piana 8x24 zincata', N'PZ', 800, 0.05, 0, N'22', 40.00),
  (4, 2, 1, N'TUB-MS-16', N'Tubo multistrato 16x2 (rotolo 100 m)', N'MT', 200, 1.90, 0, N'22', 380.00),
  (5, 2, 2, N'RAC-MS-16', N'Raccordo a pressare per multistrato 16 mm', N'PZ', 40, 5.40, 0, N'22', 216.00),
  (6, 2, 3, N'VAL-SF-1/2', N'Valvola a sfera 1/2" leva rossa', N'PZ', 10, 8.90, 0, N'22', 89.00),
  (7, 3, 1, N'TAS-CHIM-300', N'Ancorante chimico vinilestere 300 ml', N'PZ', 24, 15.90, 0, N'22', 381.60),
  (8, 3, 2, N'TAS-NYL-8', N'Tassello in nylon Ø 8 mm', N'PZ', 1000, 0.10, 0, N'22', 100.00),
  (9, 3, 3, N'GUA-NIT-L', N'Guanti in nitrile taglia L (conf. 100 pz)', N'CF', 6, 11.90, 0, N'22', 71.40),
  (10, 4, 1, N'RAC-GOM-1/2''', N'Raccordo a gomito F/F 1/2" in ghisa zincata', N'PZ', 60, 2.30, 0, N'22', 138.00),
  (11, 4, 2, N'TUB-ZN-1/2', N'Tubo zincato 1/2" (barra 6 m)', N'MT', 48, 5.80, 0, N'22', 278.40),
  (12, 4, 3, N'NAS-PTFE-12', N'Nastro in PTFE 12 mm x 12 m', N'PZ', 30, 1.20, 0, N'22', 36.00),
  (13, 5, 1, N'RAME-14', N'Tubo in rame ricotto Ø 14 (rotolo 50 m)', N'MT', 100, 9.80, 0, N'22', 980.00),
  (14, 5, 2, N'FLEX-30', N'Flessibile inox per acqua 30 cm F/F 3/8"', N'PZ', 20, 3.90, 0, N'22', 78.00),
  (15, 5, 3, N'RUB-PG-1/2', N'Rubinetto portagomma 1/2" in ottone', N'PZ', 8, 7.90, 0, N'22', 63.20),
  (16, 6, 1, N'SCA-ALU-5', N'Scala in alluminio 5 gradini', N'PZ', 1, 69.00, 0, N'22', 69.00),
  (17, 6, 2, N'MART-500', N'Martello da carpentiere 500 g manico in fibra', N'PZ', 1, 16.50, 0, N'22', 16.50),
  (18, 7, 1, N'LED-E27-9W', N'Lampadina LED E27 9 W luce calda', N'PZ', 40, 4.20, 0, N'22', 168.00),
  (19, 7, 2, N'PRE-SCHUKO', N'Presa Schuko 16 A bianca da incasso', N'PZ', 6, 5.50, 0, N'22', 33.00),
  (20, 8, 1, N'CHI-PAP-10', N'Chiave a pappagallo 10"', N'PZ', 4, 18.50, 0, N'22', 74.00),
  (21, 8, 2, N'CHI-COMB-13', N'Chiave combinata 13 mm cromo-vanadio', N'PZ', 6, 6.90, 0, N'22', 41.40),
  (22, 8, 3, N'CAC-PH2', N'Cacciavite a croce PH2 x 100 mm', N'PZ', 6, 4.90, 0, N'22', 29.40),
  (23, 8, 4, N'FLESS-5M', N'Flessometro 5 m x 19 mm', N'PZ', 6, 7.50, 0, N'22', 45.00),
  (24, 9, 1, N'SIL-ACE-280', N'Silicone acetico trasparente 280 ml', N'PZ', 48, 4.50, 0, N'22', 216.00),
  (25, 9, 2, N'SCH-PU-750', N'Schiuma poliuretanica da pistola 750 ml', N'PZ', 24, 9.90, 0, N'22', 237.60),
  (26, 10, 1, N'VERN-ANT-750', N'Vernice antiruggine grigia 0,75 l', N'PZ', 12, 12.90, 0, N'22', 154.80),
  (27, 10, 2, N'PENN-50', N'Pennello piatto 50 mm setola naturale', N'PZ', 24, 3.50, 0, N'22', 84.00),
  (28, 10, 3, N'DIS-INOX-115', N'Disco da taglio inox 115 x 1 mm', N'PZ', 50, 2.10, 0, N'22', 105.00),
  (29, 11, 1, N'MISC-LAV', N'Miscelatore monocomando per lavabo, cromato', N'PZ', 3, 54.00, 0, N'22', 162.00),
  (30, 11, 2, N'TUB-PVC-40', N'Tubo in PVC per scarico Ø 40 (barra 2 m)', N'PZ', 15, 4.60, 0, N'22', 69.00),
  (31, 11, 3, N'CUR-PVC-40', N'Curva in PVC 87° Ø 40', N'PZ', 30, 1.40, 0, N'22', 42.00),
  (32, 11, 4, N'COL-PVC-125', N'Colla per PVC rigido 125 ml', N'PZ', 2, 6.50, 0, N'22', 13.00),
  (33, 12, 1, N'VAL-SF-3/4', N'Valvola a sfera 3/4" farfalla rossa', N'PZ', 12, 11.50, 0, N'22', 138.00),
  (34, 12, 2, N'TUB-ZN-3/4', N'Tubo zincato 3/4" (barra 6 m)', N'MT', 36, 7.40, 0, N'22', 266.40),
  (35, 13, 1, N'CAV-FROR-3G15', N'Cavo FROR 3G1,5 mm² (matassa 100 m)', N'MT', 200, 1.30, 0, N'22', 260.00),
  (36, 13, 2, N'NAS-ISO-19', N'Nastro isolante 19 mm x 25 m nero', N'PZ', 20, 1.50, 0, N'22', 30.00),
  (37, 14, 1, N'LUC-OTT-40', N'Lucchetto in ottone 40 mm con 3 chiavi', N'PZ', 10, 10.90, 0, N'22', 109.00),
  (38, 14, 2, N'CAT-ZN-6', N'Catena zincata maglia corta 6 mm', N'MT', 25, 4.40, 0, N'22', 110.00),
  (39, 14, 3, N'KIT-INST-SAN', N'Kit d''installazione per vaso e bidet', N'PZ', 4, 8.50, 0, N'22', 34.00),
  (40, 15, 1, N'VIT-TE-M6X20', N'Vite testa esagonale M6x20 zincata 8.8', N'PZ', 1000, 0.12, 0, N'22', 120.00),
  (41, 15, 2, N'VIT-TC-M5X16', N'Vite testa cilindrica M5x16 inox A2', N'PZ', 500, 0.18, 0, N'22', 90.00),
  (42, 15, 3, N'PUN-HSS-6', N'Punta HSS per metallo Ø 6 mm', N'PZ', 20, 2.20, 0, N'22', 44.00)
GO

-- Other document archives.

INSERT INTO T_DDT (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'DDT', N'1', '$(YEAR)0205', N'C', N'C0002', N'Idraulica Bianchi di Bianchi Marco', NULL, N'01', 685.00, 150.70, 835.70, NULL),
  (2, N'DDT', N'2', '$(YEAR)0915', N'C', N'C0001', N'Edil Rossi S.r.l.', NULL, N'01', 453.60, 99.79, 553.39, NULL),
  (3, N'DDT', N'3', '$(YEAR)1127', N'C', N'C0005', N'Termotecnica Marino S.r.l.', NULL, N'01', 290.00, 63.80, 353.80, NULL),
  (4, N'DDT', N'4', '$(YEAR)1218', N'C', N'C0001', N'Edil Rossi S.r.l.', NULL, N'01', 254.00, 55.88, 309.88, NULL)
GO

INSERT INTO C_DDT (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (43, 1, 1, N'TUB-MS-16', N'Tubo multistrato 16x2 (rotolo 100 m)', N'MT', 200, 1.90, 0, N'22', 380.00),
  (44, 1, 2, N'RAC-MS-16', N'Raccordo a pressare per multistrato 16 mm', N'PZ', 40, 5.40, 0, N'22', 216.00),
  (45, 1, 3, N'VAL-SF-1/2', N'Valvola a sfera 1/2" leva rossa', N'PZ', 10, 8.90, 0, N'22', 89.00),
  (46, 2, 1, N'SIL-ACE-280', N'Silicone acetico trasparente 280 ml', N'PZ', 48, 4.50, 0, N'22', 216.00),
  (47, 2, 2, N'SCH-PU-750', N'Schiuma poliuretanica da pistola 750 ml', N'PZ', 24, 9.90, 0, N'22', 237.60),
  (48, 3, 1, N'CAV-FROR-3G15', N'Cavo FROR 3G1,5 mm² (matassa 100 m)', N'MT', 200, 1.30, 0, N'22', 260.00),
  (49, 3, 2, N'NAS-ISO-19', N'Nastro isolante 19 mm x 25 m nero', N'PZ', 20, 1.50, 0, N'22', 30.00),
  (50, 4, 1, N'VIT-TE-M6X20', N'Vite testa esagonale M6x20 zincata 8.8', N'PZ', 1000, 0.12, 0, N'22', 120.00),
  (51, 4, 2, N'VIT-TC-M5X16', N'Vite testa cilindrica M5x16 inox A2', N'PZ', 500, 0.18, 0, N'22', 90.00),
  (52, 4, 3, N'PUN-HSS-6', N'Punta HSS per metallo Ø 6 mm', N'PZ', 20, 2.20, 0, N'22', 44.00)
GO

INSERT INTO T_ORDINE_CLIENTE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'OC', N'1', '$(YEAR)1210', N'C', N'C0003', N'Impresa Costruzioni Colombo S.p.A.', NULL, N'01', 691.40, 152.11, 843.51, NULL),
  (2, N'OC', N'2', '$(YEAR)1221', N'C', N'C0004', N'Dell''Orto Impianti S.r.l.', NULL, N'01', 460.00, 101.20, 561.20, NULL)
GO

INSERT INTO C_ORDINE_CLIENTE (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (53, 1, 1, N'TAS-CHIM-300', N'Ancorante chimico vinilestere 300 ml', N'PZ', 36, 15.90, 0, N'22', 572.40),
  (54, 1, 2, N'GUA-NIT-L', N'Guanti in nitrile taglia L (conf. 100 pz)', N'CF', 10, 11.90, 0, N'22', 119.00),
  (55, 2, 1, N'VAL-SF-3/4', N'Valvola a sfera 3/4" farfalla rossa', N'PZ', 20, 11.50, 0, N'22', 230.00),
  (56, 2, 2, N'RAC-GOM-1/2''', N'Raccordo a gomito F/F 1/2" in ghisa zincata', N'PZ', 100, 2.30, 0, N'22', 230.00)
GO

INSERT INTO T_ORDINI_FORNITORE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'OF', N'1', '$(YEAR)1214', N'F', N'F0002', N'Idrotermica Veneta S.r.l.', NULL, N'01', 1490.00, 327.80, 1817.80, NULL),
  (2, N'OF', N'2', '$(YEAR)1222', N'F', N'F0004', N'Elettroforniture Conti S.r.l.', NULL, N'01', 810.00, 178.20, 988.20, NULL)
GO

INSERT INTO C_ORDINI_FORNITORE (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (57, 1, 1, N'TUB-MS-16', N'Tubo multistrato 16x2 (rotolo 100 m)', N'MT', 500, 1.90, 0, N'22', 950.00),
  (58, 1, 2, N'RAC-MS-16', N'Raccordo a pressare per multistrato 16 mm', N'PZ', 100, 5.40, 0, N'22', 540.00),
  (59, 2, 1, N'LED-E27-9W', N'Lampadina LED E27 9 W luce calda', N'PZ', 100, 4.20, 0, N'22', 420.00),
  (60, 2, 2, N'CAV-FROR-3G15', N'Cavo FROR 3G1,5 mm² (matassa 100 m)', N'MT', 300, 1.30, 0, N'22', 390.00)
GO

INSERT INTO T_PREVENTIVI (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'PRV', N'1', '$(YEAR)1106', N'C', N'C0006', N'Condominio "Le Magnolie"', NULL, N'01', 1480.00, 325.60, 1805.60, NULL),
  (2, N'PRV', N'2', '$(YEAR)1202', N'C', N'C0003', N'Impresa Costruzioni Colombo S.p.A.', NULL, N'01', 12650.00, 2783.00, 15433.00, NULL),
  (3, N'PRV', N'3', '$(YEAR)1220', N'C', N'C0007', N'Bruno Giuseppe', NULL, N'01', 215.50, 47.41, 262.91, NULL)
GO

INSERT INTO T_DISTINTA_BASE (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'DB', N'KIT-INST-SAN', '$(YEAR)0109', NULL, NULL, N'Kit d''installazione per vaso e bidet', NULL, N'01', 13.50, 2.97, 16.47, NULL)
GO

INSERT INTO C_DISTINTA_BASE (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (61, 1, 1, N'FLEX-30', N'Flessibile inox per acqua 30 cm F/F 3/8"', N'PZ', 2, 3.90, 0, N'22', 7.80),
  (62, 1, 2, N'NAS-PTFE-12', N'Nastro in PTFE 12 mm x 12 m', N'PZ', 1, 1.20, 0, N'22', 1.20),
  (63, 1, 3, N'SIL-ACE-280', N'Silicone acetico trasparente 280 ml', N'PZ', 1, 4.50, 0, N'22', 4.50)
GO

INSERT INTO T_NOTE_CREDITO (ID_Documento, Codice_Causale, Numero_Documento, Data_Documento, TipoCliFor, CodCliFor, Ragione_Sociale, CodAgente, Dep, Totale_Imponibile, Totale_Imposta, Totale_Documento, Note) VALUES
  (1, N'NC', N'1', '$(YEAR)0602', N'C', N'C0007', N'Bruno Giuseppe', NULL, N'01', 16.50, 3.63, 20.13, NULL)
GO

INSERT INTO C_NOTE_CREDITO (ID_Corpo, ID_Documento, Riga, CodArt, DescrArt, UM, Qta, Prezzo, Sconto, CodIva, Importo) VALUES
  (64, 1, 1, N'MART-500', N'Martello da carpentiere 500 g manico in fibra', N'PZ', 1, 16.50, 0, N'22', 16.50)
GO


INSERT INTO MOV_TRASP (Progr_Mov_Trasp, Data_Trasporto, CodVettore, TipoDoc, NumDoc, Colli, Peso,
                       Porto) VALUES
  (1, '$(YEAR)0205', N'V001', N'DDT', N'1', 6, 182.5, N'FRANCO'),
  (2, '$(YEAR)0915', N'V002', N'DDT', N'2', 3, 41.0, N'ASSEGNATO'),
  (3, '$(YEAR)1127', N'V001', N'DDT', N'3', 4, 96.8, N'FRANCO'),
  (4, '$(YEAR)1218', N'V001', N'DDT', N'4', 2, 27.3, N'FRANCO')
GO

INSERT INTO CONTATORI (Progr_Fatture, Progr_ddt, Progr_OrdFor, Progr_Carico_Merce,
                       Progr_Preventivo, Progr_Bolla, Progr_1, Progr_2, Progr_3, Progr_5,
                       Codice_Libero, Contatore_Corpo_Documenti, Progr_Mov_Cont, Progr_Mov_Provv,
                       Progr_Mov_Trasp, Progr_Mov_Iva) VALUES
  (15, 4, 2, 0, 3, 0, 2, 1, 1, 12, 9, 64, 37, 11, 4, 22)
GO
-- Progr_Mov_Mag is the number the next stock movement takes.
UPDATE CONTATORI SET Progr_Mov_Mag = (SELECT MAX(Progr_Mov_Mag) + 1 FROM MOV_MAG)
GO
