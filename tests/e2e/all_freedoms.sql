-- One company with what SQL Server allows and a test database seldom has, small enough to
-- follow by hand: article codes and names in char(n) columns (kept padded, as SQL Server
-- keeps them), varchar codes with hyphens, causal table names in a char(30) column, a
-- negative amount default, an AFTER INSERT trigger on MOV_CONT written for one row, and two
-- counter rows stored out of key order. (The test makes the database itself, of two data
-- files and two log files, on a server whose logins speak Italiano.)
-- Loaded after schema.sql into the closing year's database; $(YEAR) is that year.

INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Attivata) VALUES
  ('Azienda_1', 'Libera', 1),
  ('Azienda_2', NULL, 0),
  ('Azienda_3', NULL, 0),
  ('Azienda_4', NULL, 0),
  ('Azienda_5', NULL, 0)
GO

DROP TABLE ANAG_ART
GO
CREATE TABLE ANAG_ART (
  ID_Articolo int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  CodArt char(20) NULL,
  DescrArt char(40) NULL,
  UM nvarchar(5) NULL,
  CodFamiglia nvarchar(10) NULL,
  CodIva nvarchar(6) NULL,
  CostoStandard money NOT NULL DEFAULT 0,
  CostoMedio money NOT NULL DEFAULT 0,
  CostoUltimo money NOT NULL DEFAULT 0,
  PrezzoVendita1 money NOT NULL DEFAULT 0,
  Giacenza1 float NULL DEFAULT 0,
  Giacenza2 float NULL DEFAULT 0,
  Giacenza3 float NULL DEFAULT 0,
  Giacenza4 float NULL DEFAULT 0,
  Giacenza5 float NULL DEFAULT 0,
  ScortaMinima float NOT NULL DEFAULT 0,
  ArticoloBloccato smallint NOT NULL DEFAULT 0,
  DataInserimento datetime NULL
)
GO
CREATE INDEX IX_ANAG_ART_CodArt ON ANAG_ART (CodArt)
GO
SET IDENTITY_INSERT ANAG_ART ON
GO
INSERT INTO ANAG_ART (ID_Articolo, CodArt, DescrArt, CodIva, CostoStandard, CostoMedio,
                      CostoUltimo, Giacenza1, Giacenza2, Giacenza3, Giacenza4, Giacenza5,
                      ArticoloBloccato) VALUES
  (1, 'A-1', 'Vite', '22', 1, 1.5, 2, 5, 0, 1, 1, 1, 0),
  (2, 'AB', 'Dado', '22', 2, 2, 2, 0, 3, 0, 0, 0, 0),
  (3, 'A-C', 'Rondella', '10', 0.5, 0.25, 0.75, 2, -1, 0, 0, 0, 0),
  (4, 'FERMO', 'Articolo bloccato', '22', 3, 3, 3, 4, 4, 0, 0, 0, -1)
GO
SET IDENTITY_INSERT ANAG_ART OFF
GO

-- The movements' article codes in a varchar column.
DROP INDEX IX_MOV_MAG_CodArt_DEP ON MOV_MAG
GO
DROP INDEX IX_MOV_MAG_TipoMov ON MOV_MAG
GO
DROP TABLE MOV_MAG
GO
CREATE TABLE MOV_MAG (
  Progr_Mov_Mag int NOT NULL PRIMARY KEY,
  DataMov datetime NULL,
  oRAMov datetime NULL,
  DEP nvarchar(2) NULL,
  Carico_Scarico nchar(1) NULL,
  TipoMov nvarchar(20) NULL,
  DescrMov nvarchar(100) NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  TipoDoc nvarchar(20) NULL,
  NumDoc nvarchar(20) NULL,
  DataDoc datetime NULL,
  CodArt varchar(30) NULL,
  CodIva nvarchar(6) NULL,
  CostoStandard money NOT NULL DEFAULT 0,
  CostoMedio money NOT NULL DEFAULT 0,
  CostoUltimo money NOT NULL DEFAULT 0,
  Prezzo money NOT NULL DEFAULT 0,
  Qta float NULL DEFAULT 0,
  Omaggio smallint NOT NULL DEFAULT 0,
  Art_Componente_Distinta_Base smallint NOT NULL DEFAULT 0
)
GO
INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, Carico_Scarico, TipoMov, CodArt, Qta) VALUES
  (10, '$(YEAR)0210', '01', 'C', 'ACQUISTO', 'A-1', 5),
  (11, '$(YEAR)0301', '02', 'C', 'ACQUISTO', 'AB', 3)
GO

DROP TABLE MOV_CONT
GO
CREATE TABLE MOV_CONT (
  Progr_Mov_Cont int NOT NULL PRIMARY KEY,
  ID_Mov_Cont nvarchar(100) NOT NULL,
  Data_Mov_Cont datetime NULL,
  Descrizione_Operazione nvarchar(255) NULL,
  Tipo_Mov nvarchar(30) NULL,
  Tipo_Documento nvarchar(10) NULL,
  Numero_Documento nvarchar(20) NULL,
  TipoCliFor nchar(1) NULL,
  CodCliFor nvarchar(20) NULL,
  CodAgente nvarchar(10) NULL,
  ID_Generico nvarchar(30) NULL,
  Sezione nchar(1) NULL,
  Imponibile_Mov_Cont money NOT NULL DEFAULT -1,
  Imposta_Mov_Cont money NOT NULL DEFAULT 0,
  Totale_Mov_Cont money NOT NULL DEFAULT 0,
  Dep nvarchar(2) NULL,
  Giorni_Scadenza int NULL,
  ID_PArtita nvarchar(100) NULL,
  Stato_Partita smallint NOT NULL DEFAULT 0,
  Cod_Cantiere int NOT NULL DEFAULT 0,
  Cod_SubCantiere int NOT NULL DEFAULT 0,
  UltimoAggiornamento datetime NULL,
  [User] nvarchar(50) NULL
)
GO
-- Row 2 sets no taxable amount: its copy takes the default, -1.
INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, Descrizione_Operazione,
                      Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, CodCliFor,
                      Sezione, Imponibile_Mov_Cont, Imposta_Mov_Cont, Totale_Mov_Cont, Dep,
                      Giorni_Scadenza) VALUES
  (1, 'v1', '$(YEAR)1231', 'Fattura 1', 'vendita', 'FT', '1', 'C', 'CLI-1', 'D', 100, 22, 122,
   '01', 30),
  (2, 'v2', '$(YEAR)0615', 'Incasso', 'incasso', 'RI', '2', 'C', 'CLI-1', 'A', 0, 0, 50, '01',
   NULL),
  (3, 'v3', '$(YEAR)0301', 'Acquisto', 'acquisto', 'FA', '3', 'F', 'FOR-2', 'A', 40, 8.8, 48.8,
   '02', 60)
GO

-- The movements' register, kept by a trigger written for one row: its one @variable takes
-- one row of `inserted`, however many the statement wrote.
CREATE TABLE REGISTRO_CONT (righe int NOT NULL, totale money NOT NULL, ultimo int NULL)
GO
INSERT INTO REGISTRO_CONT VALUES (0, 0, NULL)
GO
CREATE TRIGGER trg_registro_cont ON dbo.MOV_CONT AFTER INSERT AS
SET NOCOUNT ON
DECLARE @totale money, @numero int
SELECT @totale = Totale_Mov_Cont, @numero = Progr_Mov_Cont FROM inserted
UPDATE REGISTRO_CONT SET righe = righe + 1, totale = totale + @totale, ultimo = @numero
GO

-- Table names in a char(30) column come back padded to 30.
DROP TABLE CAUSALI
GO
CREATE TABLE CAUSALI (
  Codice_Causale char(10) NOT NULL PRIMARY KEY,
  Descrizione_Causale nvarchar(60) NULL,
  Tipo_Causale char(20) NULL,
  Nome_Tabella_Archiviazione_dati_documento char(30) NULL,
  Segno_Magazzino nchar(1) NULL,
  Attivazione_causale smallint NOT NULL DEFAULT 0
)
GO
INSERT INTO CAUSALI (Codice_Causale, Descrizione_Causale, Tipo_Causale,
                     Nome_Tabella_Archiviazione_dati_documento, Attivazione_causale) VALUES
  ('RC', 'Ricevuta', 'VENDITA', 'RICEVUTE', 1),
  ('DB', 'Distinta base', 'PRODUZIONE', 'DISTINTA_BASE', 1)
GO
CREATE TABLE T_RICEVUTE (ID_Documento int NOT NULL PRIMARY KEY, Numero char(10) NULL)
GO
CREATE TABLE C_RICEVUTE (ID_Corpo int NOT NULL PRIMARY KEY, CodArt char(20) NULL)
GO
INSERT INTO T_RICEVUTE VALUES (1, 'R1')
GO
INSERT INTO C_RICEVUTE VALUES (1, 'A-1')
GO
INSERT INTO T_DISTINTA_BASE (ID_Documento, Numero_Documento) VALUES (1, 'DB1')
GO

-- Two counter rows, the second of the key stored first: the run reads and writes one and
-- the same of them, the first it reads.
SET IDENTITY_INSERT CONTATORI ON
GO
INSERT INTO CONTATORI (ID_Contatori, Progr_Fatture, Progr_Mov_Mag, Progr_Mov_Cont) VALUES
  (2, 8, 12, 3)
GO
INSERT INTO CONTATORI (ID_Contatori, Progr_Fatture, Progr_Mov_Mag, Progr_Mov_Cont) VALUES
  (1, 9, 20, 7)
GO
SET IDENTITY_INSERT CONTATORI OFF
GO
